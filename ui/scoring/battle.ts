import type { ScoreDetailEntry } from '@/data'
import { marksByReferee } from './marks'
import { computeRefereeScore } from './refereeScore'
import { round3 } from './rounding'
import type { ScoreResult } from './types'

export type BattleSide = 'left' | 'right'

const ofPoomsae = (entries: readonly ScoreDetailEntry[], poomsae: string) =>
  entries.filter((entry) => entry.type_score === poomsae)

// One competitor's two poomsae apart, for a battle over two.
export function battlePoomsaeResults(
  entries: readonly ScoreDetailEntry[],
  registeredIds?: readonly string[],
): { first: ScoreResult; second: ScoreResult } {
  return {
    first: computeRefereeScore(marksByReferee(ofPoomsae(entries, 'first')), registeredIds),
    second: computeRefereeScore(marksByReferee(ofPoomsae(entries, 'second')), registeredIds),
  }
}

export function battleSideResult(
  entries: readonly ScoreDetailEntry[],
  prefixStorage: string | null | undefined,
  registeredIds?: readonly string[],
): ScoreResult {
  if (!prefixStorage) return computeRefereeScore(marksByReferee(entries), registeredIds)
  const { first, second } = battlePoomsaeResults(entries, registeredIds)
  return {
    accuracy: 0,
    presentation: 0,
    deductions: 0,
    final: first.final !== 0 && second.final !== 0 ? (first.final + second.final) / 2 : 0,
    final_pres_all: first.final_pres_all + second.final_pres_all,
    first: first.final,
    second: second.final,
  }
}

// Compared as shown and stored, at three decimals: two finals that both read
// 7.200 are equal whatever their last binary digits. Equal finals go to the
// left only on a strictly greater presentation sum, at the same precision.
export function battleWinner(left: ScoreResult, right: ScoreResult): BattleSide | null {
  if (left.final === 0 || right.final === 0) return null
  const [leftFinal, rightFinal] = [round3(left.final), round3(right.final)]
  if (leftFinal !== rightFinal) return leftFinal > rightFinal ? 'left' : 'right'
  return round3(left.final_pres_all) > round3(right.final_pres_all) ? 'left' : 'right'
}
