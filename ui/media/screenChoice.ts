// Which of the five screens a media window shows, from what it knows now.

export type MediaScreen = 'idle' | 'enter' | 'live' | 'result' | 'ranking'

export interface ScreenInputs {
  onMatCount: number
  beginScoring: boolean
  hasChosenGroup: boolean
  rankingVisible: boolean
  resultFinal: number | null | undefined
  battle: boolean
  // False while the settings still mix the previous call and the next one.
  callSettled: boolean
}

export function chooseScreen(s: ScreenInputs): MediaScreen {
  if (s.onMatCount === 0) return 'idle'
  if (!s.beginScoring) return 'enter'
  // Nothing is shown from a call half written.
  if (!s.callSettled) return 'enter'
  if (s.hasChosenGroup && s.rankingVisible) return 'ranking'
  // A summary or result whose final is 0 is no result to show.
  if (s.resultFinal !== null && s.resultFinal !== undefined && s.resultFinal !== 0 && !s.battle) return 'result'
  return 'live'
}
