import { describe, expect, it } from 'vitest'
import { chooseScreen, type ScreenInputs } from './screenChoice'

const base: ScreenInputs = {
  onMatCount: 1,
  beginScoring: true,
  hasChosenGroup: true,
  rankingVisible: false,
  resultFinal: null,
  battle: false,
  callSettled: true,
}

describe('chooseScreen', () => {
  it.each<[string, Partial<ScreenInputs>, string]>([
    ['nobody on the mat, whatever else holds', { onMatCount: 0, rankingVisible: true, resultFinal: 7 }, 'idle'],
    [
      'show not running keeps the enter screen over result and ranking',
      { beginScoring: false, rankingVisible: true, resultFinal: 7 },
      'enter',
    ],
    ['ranking wins over a result', { rankingVisible: true, resultFinal: 7 }, 'ranking'],
    ['ranking needs the chosen group', { rankingVisible: true, hasChosenGroup: false }, 'live'],
    ['a result with a final', { resultFinal: 6.733 }, 'result'],
    ['a result whose final is 0 is none', { resultFinal: 0 }, 'live'],
    ['battle modes never show the result', { resultFinal: 7, battle: true }, 'live'],
    ['battle modes do show the ranking', { rankingVisible: true, battle: true }, 'ranking'],
    ['no result, no ranking: the live board', {}, 'live'],
    [
      'a call half written shows neither board, result nor ranking',
      { callSettled: false, rankingVisible: true, resultFinal: 7 },
      'enter',
    ],
  ])('%s', (_, change, screen) => {
    expect(chooseScreen({ ...base, ...change })).toBe(screen)
  })
})
