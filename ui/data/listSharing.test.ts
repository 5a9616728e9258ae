import { afterEach, describe, expect, it } from 'vitest'
import { effectScope, nextTick, type Ref } from 'vue'
import { listSharing } from './listSharing'
import { rowWiseJson } from './listText'
import { storedRef, type StorageLike } from './storedRef'
import type { ParticipantRow, RoundScore } from './types'

let scope = effectScope()
afterEach(() => {
  scope.stop()
  scope = effectScope()
})

// Windows over one storage; a write reaches the others as a storage event a
// moment later, never the writer, and an unchanged write sends none.
function windows(count: number) {
  const shared = new Map<string, string>()
  const targets = Array.from({ length: count }, () => new EventTarget())
  const storage = (self: number): StorageLike => ({
    getItem: (key) => shared.get(key) ?? null,
    setItem: (key, value) => {
      const old = shared.get(key) ?? null
      if (old === value) return
      shared.set(key, value)
      targets.forEach((target, index) => {
        if (index !== self)
          setTimeout(() => target.dispatchEvent(new StorageEvent('storage', { key, oldValue: old, newValue: value })), 0)
      })
    },
    removeItem: (key) => void shared.delete(key),
  })
  return { shared, window: (index: number) => ({ storage: storage(index), events: targets[index] }) }
}

const settle = async () => {
  for (let i = 0; i < 10; i++) {
    await nextTick()
    await new Promise((resolve) => setTimeout(resolve, 1))
  }
}

const row = (n: number): ParticipantRow => ({
  id_participant: `p${n}`,
  event_id: 'e1',
  participant_no: String(n),
  participant_name: `Atlet ${n}`,
  participant_club: 'Klub',
  participant_class: 'A',
  active_in_court: null,
  scores: [],
})
const stored: RoundScore = { participant_id: 'p1', event_id: 'e1', order_round: 1, final_score: 8.1 }

// As the media window merges a stored round score and the console patches codes.
const withScore = (rows: ParticipantRow[]) => rows.map((r) => (r.id_participant === 'p1' ? { ...r, scores: [stored] } : r))
const withCode = (rows: ParticipantRow[], id: string) =>
  rows.map((r) => ({ ...r, active_in_court: r.id_participant === id ? 10 : null }))
const withoutScores = (rows: ParticipantRow[]) => rows.map((r) => ({ ...r, scores: [] }))

function sharedLists(count: number, clock: { now: number }) {
  const hub = windows(count)
  hub.shared.set('participants', JSON.stringify([row(1), row(2)]))
  const lists = Array.from({ length: count }, (_, i) =>
    scope.run(() =>
      storedRef<ParticipantRow[]>('participants', [], {
        ...hub.window(i),
        shallow: true,
        toText: rowWiseJson(),
        sharing: listSharing(() => clock.now),
      }),
    )!,
  )
  return { hub, lists }
}

const summary = (list: Ref<ParticipantRow[]>) =>
  list.value.map((r) => [r.id_participant, r.active_in_court ?? null, (r.scores ?? []).map((s) => s.final_score)])

describe('writes of the shared participant list from several windows', () => {
  it('a call patched from a copy without the score just stored leaves both in every window', async () => {
    const clock = { now: 1000 }
    const { hub, lists } = sharedLists(3, clock)
    const [media, operator, other] = lists
    // Both write before either hears of the other.
    media!.value = withScore(media!.value)
    await nextTick()
    clock.now += 3
    operator!.value = withCode(operator!.value, 'p2')
    await nextTick()
    await settle()
    const expected = [
      ['p1', null, [8.1]],
      ['p2', 10, []],
    ]
    for (const list of lists) expect(summary(list!)).toEqual(expected)
    expect(summary({ value: JSON.parse(hub.shared.get('participants')!) } as Ref<ParticipantRow[]>)).toEqual(expected)
    expect(other!.value.length).toBe(2)
  })

  it('a window that wrote long ago takes a later change over as it is', async () => {
    const clock = { now: 1000 }
    const { lists } = sharedLists(2, clock)
    const [media, operator] = lists
    media!.value = withScore(media!.value)
    await settle()
    clock.now += 5000
    // The round score deleted in the console, seen by the media window.
    operator!.value = withoutScores(operator!.value)
    await settle()
    expect(summary(media!)).toEqual(summary(operator!))
    expect(media!.value[0]!.scores).toEqual([])
  })

  it('the receiving window keeps the objects of the rows that did not change', async () => {
    const clock = { now: 1000 }
    const { lists } = sharedLists(2, clock)
    const [media, operator] = lists
    const [first, second] = operator!.value
    media!.value = withScore(media!.value)
    await settle()
    expect(operator!.value[1]).toBe(second)
    expect(operator!.value[0]).not.toBe(first)
    expect(operator!.value[0]!.scores).toEqual([stored])
  })
})
