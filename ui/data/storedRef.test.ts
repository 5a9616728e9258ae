import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { effectScope, nextTick } from 'vue'
import { storedRef as bindKey, type StorageLike, type StoredRefOptions } from './storedRef'

// Each test's values stop listening when the test ends.
let scope = effectScope()
function storedRef<T>(key: string, fallback: T, options?: StoredRefOptions) {
  return scope.run(() => bindKey(key, fallback, options))!
}

// Several windows over one shared storage. A write in one window reaches the
// others as a storage event a moment later, never in the writing window itself,
// and a write that changes nothing sends no event (as in the web view).
function windows(count: number) {
  const shared = new Map<string, string>()
  const targets = Array.from({ length: count }, () => new EventTarget())
  const notify = (from: number, key: string | null, oldValue: string | null, newValue: string | null) => {
    targets.forEach((target, index) => {
      if (index === from) return
      setTimeout(() => target.dispatchEvent(new StorageEvent('storage', { key, oldValue, newValue })), 0)
    })
  }
  const storage = (self: number): StorageLike => ({
    getItem: (key) => shared.get(key) ?? null,
    setItem: (key, value) => {
      const old = shared.get(key) ?? null
      if (old === value) return
      shared.set(key, value)
      notify(self, key, old, value)
    },
    removeItem: (key) => {
      const old = shared.get(key)
      if (old === undefined) return
      shared.delete(key)
      notify(self, key, old, null)
    },
  })
  return {
    shared,
    window: (index: number) => ({ storage: storage(index), events: targets[index] }),
    clear: (from: number) => {
      shared.clear()
      notify(from, null, null, null)
    },
  }
}

// Lets pending events, and the writes they cause, run to the end.
async function settle() {
  for (let round = 0; round < 6; round += 1) {
    await nextTick()
    await new Promise((resolve) => setTimeout(resolve, 0))
  }
}

beforeEach(() => {
  localStorage.clear()
  scope = effectScope()
})
afterEach(() => {
  scope.stop()
  vi.restoreAllMocks()
})

describe('reading a key', () => {
  it.each([
    ['text', 'tkd-poomsae-single', 'tkd-poomsae-two', 'tkd-poomsae-two'],
    ['number', 1, '3', 3],
    ['decimal number', 1, '2.5', 2.5],
    ['boolean true', false, 'true', true],
    ['boolean anything else', true, 'TRUE', false],
    ['list', [], '[{"id":"012345","name":"Ana"}]', [{ id: '012345', name: 'Ana' }]],
    ['null default keeps the text', null, 'second', 'second'],
  ])('%s is read back by the type of its default', (_name, fallback, stored, expected) => {
    localStorage.setItem('k', stored)
    expect(storedRef<unknown>('k', fallback).value).toEqual(expected)
  })

  it.each([
    ['text', 'green-900', 'green-900'],
    ['number', 1, '1'],
    ['boolean', true, 'true'],
    ['list', [], '[]'],
  ])('a missing %s key takes the default and stores its text at once', (_name, fallback, text) => {
    const value = storedRef<unknown>('k', fallback)
    expect(value.value).toEqual(fallback)
    expect(localStorage.getItem('k')).toBe(text)
  })

  it('a missing key with a null default stays absent', () => {
    expect(storedRef<string | null>('k', null).value).toBeNull()
    expect(localStorage.getItem('k')).toBeNull()
  })

  it('bad JSON logs an error, keeps the default and leaves the stored text alone', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    localStorage.setItem('k', '[{broken')
    const value = storedRef<unknown[]>('k', [])
    expect(value.value).toEqual([])
    expect(error).toHaveBeenCalledTimes(1)
    expect(localStorage.getItem('k')).toBe('[{broken')
  })

  it('a list default is never shared with the value', async () => {
    const fallback: string[] = []
    const value = storedRef('k', fallback)
    value.value.push('x')
    await nextTick()
    expect(fallback).toEqual([])
    expect(localStorage.getItem('k')).toBe('["x"]')
  })
})

describe('writing a key', () => {
  it.each([
    ['text', 'a', 'b', 'b'],
    ['number', 1, 12, '12'],
    ['boolean', false, true, 'true'],
    ['list', [] as unknown[], [{ id: '1' }], '[{"id":"1"}]'],
    ['null default', null, 'first', 'first'],
  ])('a %s is stored in its form before the next update', async (_name, fallback, next, text) => {
    const value = storedRef<unknown>('k', fallback)
    value.value = next
    expect(localStorage.getItem('k')).not.toBe(text)
    await nextTick()
    expect(localStorage.getItem('k')).toBe(text)
  })

  it('a change deep inside a list is stored', async () => {
    const value = storedRef<{ id: string; name?: string }[]>('k', [])
    value.value.push({ id: '000123' })
    await nextTick()
    value.value[0].name = 'Budi'
    await nextTick()
    expect(JSON.parse(localStorage.getItem('k')!)).toEqual([{ id: '000123', name: 'Budi' }])
  })

  it('null removes the key', async () => {
    const value = storedRef<string | null>('k', '')
    value.value = null
    await nextTick()
    expect(localStorage.getItem('k')).toBeNull()
  })

  it('writes nothing when the stored text is already the same', async () => {
    localStorage.setItem('k', '5')
    const value = storedRef('k', 1)
    const write = vi.spyOn(Storage.prototype, 'setItem')
    value.value = 6
    await nextTick()
    value.value = 5
    localStorage.setItem('k', '5')
    write.mockClear()
    await nextTick()
    expect(write).not.toHaveBeenCalled()
  })
})

describe('changes from other windows', () => {
  it('takes a new text from a storage event and does not write it again', async () => {
    const value = storedRef('k', 1)
    localStorage.setItem('k', '4')
    const write = vi.spyOn(Storage.prototype, 'setItem')
    window.dispatchEvent(new StorageEvent('storage', { key: 'k', oldValue: '1', newValue: '4', storageArea: localStorage }))
    expect(value.value).toBe(4)
    await nextTick()
    expect(write).not.toHaveBeenCalled()
  })

  it('ignores events of other keys and of session storage', () => {
    const value = storedRef('k', 1)
    window.dispatchEvent(new StorageEvent('storage', { key: 'other', newValue: '9', storageArea: localStorage }))
    window.dispatchEvent(new StorageEvent('storage', { key: 'k', newValue: '9', storageArea: sessionStorage }))
    expect(value.value).toBe(1)
  })

  it('an unreadable text from another window keeps the value and logs', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    const value = storedRef<string[]>('k', [])
    value.value = ['a']
    window.dispatchEvent(new StorageEvent('storage', { key: 'k', newValue: 'not json', storageArea: localStorage }))
    expect(value.value).toEqual(['a'])
    expect(error).toHaveBeenCalledTimes(1)
  })

  it('a removed key ends up holding its default in both windows', async () => {
    const hub = windows(2)
    const a = storedRef<string | null>('id_event', '', hub.window(0))
    const b = storedRef<string | null>('id_event', '', hub.window(1))
    a.value = 'event-1'
    await settle()
    expect(b.value).toBe('event-1')

    a.value = null
    await settle()
    expect(hub.shared.get('id_event')).toBe('')
    expect(a.value).toBe('')
    expect(b.value).toBe('')
  })

  it.each([
    ['removed', (hub: ReturnType<typeof windows>, a: { value: number | null }) => (a.value = null)],
    ['cleared with the whole storage', (hub: ReturnType<typeof windows>) => hub.clear(0)],
  ])('a key %s and written again before the news arrives keeps the new value everywhere', async (_, drop) => {
    const hub = windows(3)
    const a = storedRef<number | null>('orderRound', 1, hub.window(0))
    const b = storedRef<number | null>('orderRound', 1, hub.window(1))
    a.value = 4
    await settle()
    drop(hub, a)
    await nextTick()
    // A third window writes before the others have heard of the removal.
    hub.window(2).storage.setItem('orderRound', '7')
    await settle()
    expect(hub.shared.get('orderRound')).toBe('7')
    expect([a.value, b.value]).toEqual([7, 7])
  })

  it('a removed key whose default is null stays null everywhere', async () => {
    const hub = windows(2)
    const a = storedRef<string | null>('prefixStorage', null, hub.window(0))
    const b = storedRef<string | null>('prefixStorage', null, hub.window(1))
    a.value = 'first'
    await settle()
    a.value = null
    await settle()
    expect([a.value, b.value, hub.shared.has('prefixStorage')]).toEqual([null, null, false])
  })

  it('a window alone keeps null after removing the key', async () => {
    const hub = windows(1)
    const a = storedRef<string | null>('id_event', '', hub.window(0))
    a.value = null
    await settle()
    expect(a.value).toBeNull()
    expect(hub.shared.has('id_event')).toBe(false)
  })

  it('clearing the storage gives every setting its default', async () => {
    const hub = windows(2)
    const a = storedRef('orderRound', 1, hub.window(0))
    const b = { round: storedRef('orderRound', 1, hub.window(1)), list: storedRef<string[]>('refereeList', [], hub.window(1)) }
    a.value = 3
    b.list.value = ['x']
    await settle()
    hub.clear(0)
    await settle()
    expect([b.round.value, b.list.value]).toEqual([1, []])
    expect([hub.shared.get('orderRound'), hub.shared.get('refereeList')]).toEqual(['1', '[]'])
  })

  it('when two windows write at once the later write wins and each keeps the last text it received', async () => {
    const hub = windows(2)
    const a = storedRef('orderRound', 1, hub.window(0))
    const b = storedRef('orderRound', 1, hub.window(1))
    a.value = 2
    await nextTick()
    b.value = 3
    await nextTick()
    await settle()
    // b last heard of a's 2 but must not write it back over its own later 3.
    expect(hub.shared.get('orderRound')).toBe('3')
    expect([a.value, b.value]).toEqual([3, 2])
  })
})
