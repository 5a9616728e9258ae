import type { ParticipantRow, ScoreDetailEntry } from '@/data'
import { battlePoomsaeResults, battleSideResult, battleWinner, type BattleSide, type ScoreResult } from '@/scoring'

// The colour goes with the competitor: the first row blue, the second red.
export const rowColours = ['bg-blue-400 dark:bg-blue-900', 'bg-red-400 dark:bg-red-900'] as const

export interface BattleSideView {
  row: ParticipantRow | undefined
  colour: string
  entries: ScoreDetailEntry[]
  result: ScoreResult
  // What a media window stores for this side now, if anything.
  toSave: ScoreResult | null
}

export function sideEntries(row: ParticipantRow | undefined, entries: readonly ScoreDetailEntry[]): ScoreDetailEntry[] {
  const id = row?.id_participant
  return id ? entries.filter((entry) => entry.participant_id === id) : []
}

// A complete result of the current poomsae, filed under it by the save.
function savable(
  entries: ScoreDetailEntry[],
  result: ScoreResult,
  prefixStorage: string | null | undefined,
  ids: readonly string[],
) {
  if (!prefixStorage) return result.final > 0 ? result : null
  const { first, second } = battlePoomsaeResults(entries, ids)
  const current = prefixStorage === 'first' ? first : prefixStorage === 'second' ? second : null
  return current && current.final > 0 ? current : null
}

function side(
  row: ParticipantRow | undefined,
  colour: string,
  all: readonly ScoreDetailEntry[],
  prefixStorage: string | null | undefined,
  ids: readonly string[],
): BattleSideView {
  const entries = sideEntries(row, all)
  const result = battleSideResult(entries, prefixStorage, ids)
  return { row, colour, entries, result, toSave: row?.id_participant ? savable(entries, result, prefixStorage, ids) : null }
}

export interface BattleView {
  left: BattleSideView
  right: BattleSideView
  winner: BattleSide | null
}

// Unswapped, the second competitor (red) stands on the left.
export function battleView(
  rows: readonly ParticipantRow[],
  entries: readonly ScoreDetailEntry[],
  prefixStorage: string | null | undefined,
  registeredIds: readonly string[],
  isRotate = false,
): BattleView {
  const [leftIndex, rightIndex] = isRotate ? [0, 1] : [1, 0]
  const left = side(rows[leftIndex], rowColours[leftIndex], entries, prefixStorage, registeredIds)
  const right = side(rows[rightIndex], rowColours[rightIndex], entries, prefixStorage, registeredIds)
  return { left, right, winner: battleWinner(left.result, right.result) }
}
