import type { ScoreDetailEntry } from '@/data'
import { marksByReferee } from './marks'
import { computeRefereeScore } from './refereeScore'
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

// Equal finals go to the left only on a strictly greater presentation sum.
export function battleWinner(left: ScoreResult, right: ScoreResult): BattleSide | null {
  if (left.final === 0 || right.final === 0) return null
  if (left.final !== right.final) return left.final > right.final ? 'left' : 'right'
  return left.final_pres_all > right.final_pres_all ? 'left' : 'right'
}
