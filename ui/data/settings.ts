import { storedRef } from './storedRef'
import type { ParticipantRow, RefereeRecord } from './types'

// Settings shared by every window through local storage, one key each.
// Declared in the order their keys are first written.

export const modeScoring = storedRef<string>('modeScoring', 'tkd-poomsae-single')
export const orderRound = storedRef<number>('orderRound', 1)
export const poomsaeName = storedRef<string>('poomsaeName', 'Taegeuk (1) Il Jang')
export const showRangking = storedRef<string>('showRangking', 'no')
export const prefixStorage = storedRef<string | null>('prefixStorage', null)
export const mediaFullScreen = storedRef<boolean>('mediaFullScreen', false)
export const beginScoring = storedRef<boolean>('beginScoring', false)
export const mediaTheme = storedRef<string>('mediaTheme', 'dark')
export const backgroundTheme = storedRef<string>('backgroundTheme', 'green-900')
// Written by the start-up only. Wherever a data call is to go "by useDirectDB",
// that means usesLocalDatabase() of dataSource.ts (the functions of dataCalls.ts
// already ask it at each call): no page reads this setting to route a call.
export const useDirectDB = storedRef<boolean>('useDirectDB', false)
export const id_event = storedRef<string | null>('id_event', '')
export const refereeList = storedRef<RefereeRecord[]>('refereeList', [])
export const classifiedChoice = storedRef<string>('classifiedChoice', '')
export const activeInCourtPersist = storedRef<ParticipantRow[]>('activeInCourtPersist', [])
// A new text at every call, written right after the rows: a call that repeats
// the rows unchanged changes no other key, and every window must still hear it.
export const matCallStamp = storedRef<string>('matCallStamp', '')
export const sideBarOpen = storedRef<boolean>('sideBarOpen', true)

// Bound by the data store when it is first used, not here.
export const participantsKey = 'participants'

export type ColorMode = 'light' | 'dark'
export const colorModeKey = 'tavrel-color-mode'

function systemColorMode(): ColorMode {
  const query = typeof window.matchMedia === 'function' ? window.matchMedia('(prefers-color-scheme: dark)') : null
  return query?.matches ? 'dark' : 'light'
}

// With nothing stored it takes the system's preference and stores it at once.
export const colorMode = storedRef<ColorMode>(colorModeKey, systemColorMode())

export function resetSettings(): void {
  modeScoring.value = 'tkd-poomsae-single'
  orderRound.value = 1
  poomsaeName.value = 'Taegeuk (1) Il Jang'
  showRangking.value = 'no'
  prefixStorage.value = null
  mediaFullScreen.value = false
  id_event.value = null
  classifiedChoice.value = ''
  activeInCourtPersist.value = []
}
