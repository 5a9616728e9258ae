import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'

type Settings = typeof import('./settings')

// A fresh window: the settings module runs again against the current storage.
async function openWindow(): Promise<Settings> {
  vi.resetModules()
  return import('./settings')
}

beforeEach(() => localStorage.clear())
afterEach(() => vi.restoreAllMocks())

describe('first start with empty storage', () => {
  it('stores every default in its storage form and leaves prefixStorage absent', async () => {
    await openWindow()
    expect(Object.fromEntries(Object.entries(localStorage))).toEqual({
      modeScoring: 'tkd-poomsae-single',
      orderRound: '1',
      poomsaeName: 'Taegeuk (1) Il Jang',
      showRangking: 'no',
      mediaFullScreen: 'false',
      beginScoring: 'false',
      mediaTheme: 'dark',
      backgroundTheme: 'green-900',
      useDirectDB: 'false',
      id_event: '',
      refereeList: '[]',
      classifiedChoice: '',
      activeInCourtPersist: '[]',
      matCallStamp: '',
      sideBarOpen: 'true',
      'tavrel-color-mode': 'light',
    })
  })

  it('takes the system colour preference when no colour mode is stored', async () => {
    vi.stubGlobal('matchMedia', (query: string) => ({ matches: query === '(prefers-color-scheme: dark)' }))
    try {
      const settings = await openWindow()
      expect(settings.colorMode.value).toBe('dark')
      expect(localStorage.getItem(settings.colorModeKey)).toBe('dark')
    } finally {
      vi.unstubAllGlobals()
    }
  })

  it('reads what an earlier run stored', async () => {
    localStorage.setItem('orderRound', '2')
    localStorage.setItem('mediaFullScreen', 'true')
    localStorage.setItem('refereeList', '[{"id":"045678","name":"Ana"}]')
    localStorage.setItem('prefixStorage', 'second')
    const settings = await openWindow()
    expect(settings.orderRound.value).toBe(2)
    expect(settings.mediaFullScreen.value).toBe(true)
    expect(settings.refereeList.value).toEqual([{ id: '045678', name: 'Ana' }])
    expect(settings.prefixStorage.value).toBe('second')
  })
})

describe('resetSettings', () => {
  it('writes the nine values in order and leaves the others', async () => {
    const s = await openWindow()
    s.modeScoring.value = 'tkd-poomsae-two'
    s.orderRound.value = 3
    s.poomsaeName.value = 'Koryo'
    s.showRangking.value = 'yes'
    s.prefixStorage.value = 'first'
    s.mediaFullScreen.value = true
    s.id_event.value = 'event-1'
    s.classifiedChoice.value = 'A'
    s.activeInCourtPersist.value = [{ id_participant: 'p1' }]
    s.mediaTheme.value = 'blue'
    s.beginScoring.value = true
    s.refereeList.value = [{ id: '123456', name: 'Ana' }]
    s.sideBarOpen.value = false
    s.useDirectDB.value = true
    await nextTick()

    const writes: string[] = []
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(function (this: Storage, key: string, value: string) {
      writes.push(`${key}=${value}`)
    })
    vi.spyOn(Storage.prototype, 'removeItem').mockImplementation(function (this: Storage, key: string) {
      writes.push(`${key} removed`)
    })
    s.resetSettings()
    await nextTick()
    expect(writes).toEqual([
      'modeScoring=tkd-poomsae-single',
      'orderRound=1',
      'poomsaeName=Taegeuk (1) Il Jang',
      'showRangking=no',
      'prefixStorage removed',
      'mediaFullScreen=false',
      'id_event removed',
      'classifiedChoice=',
      'activeInCourtPersist=[]',
    ])
    expect([s.mediaTheme.value, s.beginScoring.value, s.sideBarOpen.value, s.useDirectDB.value]).toEqual([
      'blue',
      true,
      false,
      true,
    ])
    expect(s.refereeList.value).toEqual([{ id: '123456', name: 'Ana' }])
  })
})

describe('events from another window', () => {
  const fromOtherWindow = (key: string | null, newValue: string | null) => {
    if (key === null) localStorage.clear()
    else if (newValue === null) localStorage.removeItem(key)
    else localStorage.setItem(key, newValue)
    window.dispatchEvent(new StorageEvent('storage', { key, newValue, storageArea: localStorage }))
  }

  it('takes new values by the type of each default', async () => {
    const s = await openWindow()
    fromOtherWindow('orderRound', '4')
    fromOtherWindow('beginScoring', 'true')
    fromOtherWindow('refereeList', '[{"id":"000001","name":"Budi"}]')
    expect([s.orderRound.value, s.beginScoring.value, s.refereeList.value]).toEqual([4, true, [{ id: '000001', name: 'Budi' }]])
  })

  it('writes the default back when another window removed the key', async () => {
    const s = await openWindow()
    s.id_event.value = 'event-1'
    await nextTick()
    fromOtherWindow('id_event', null)
    expect(s.id_event.value).toBe('')
    expect(localStorage.getItem('id_event')).toBe('')
  })

  it('takes every default when another window cleared the storage', async () => {
    const s = await openWindow()
    s.orderRound.value = 5
    s.showRangking.value = '10'
    s.refereeList.value = [{ id: '111111', name: 'Ana' }]
    await nextTick()
    fromOtherWindow(null, null)
    await nextTick()
    expect([s.orderRound.value, s.showRangking.value, s.refereeList.value]).toEqual([1, 'no', []])
    expect(localStorage.getItem('orderRound')).toBe('1')
  })
})
