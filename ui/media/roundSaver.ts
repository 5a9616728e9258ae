import {
  listScoreDetails,
  readRoundScore,
  saveRoundScore,
  type OperationResult,
  type RoundScore,
  type ScoreDetailEntry,
} from '@/data'
import { newestPerKey } from '@/boards'
import { computeRefereeScore, marksByReferee, type ScoreResult } from '@/scoring'
import { complete, marksOfPerformance, type Performance } from './performance'
import { roundScoreRow } from './roundScore'

export interface SaverCalls {
  readDetails(participantId: string): Promise<ScoreDetailEntry[]>
  readRoundScore(key: { participant_id: string; event_id: string; order_round: number }): Promise<unknown>
  saveRoundScore(row: RoundScore): Promise<Partial<OperationResult>>
}

export const saverCalls: SaverCalls = {
  async readDetails(participantId) {
    const reply = await listScoreDetails(participantId)
    return Array.isArray(reply?.data) ? reply.data : []
  },
  readRoundScore,
  saveRoundScore,
}

export type SaveOutcome =
  | { kind: 'stored'; row: RoundScore; result: ScoreResult }
  | { kind: 'incomplete' }
  | { kind: 'first-missing' }
  | { kind: 'refused' }

// A performance's round score, worked out from exactly its stored marks as
// storage holds them now (not from a window's list, which may hold marks
// storage refused or an older value of a corrected one) and stored under its
// own participant, event and round, whoever is on the mat meanwhile.
export async function storePerformance(
  performance: Performance,
  refereeIds: readonly string[],
  calls: SaverCalls = saverCalls,
): Promise<SaveOutcome> {
  if (!complete(performance, refereeIds)) return { kind: 'incomplete' }
  const stored = newestPerKey(await calls.readDetails(performance.participantId))
  const result = computeRefereeScore(marksByReferee(marksOfPerformance(performance, stored, refereeIds)))
  if (!(result.final > 0)) return { kind: 'incomplete' }
  const key = {
    participant_id: performance.participantId,
    event_id: performance.eventId,
    order_round: performance.orderRound,
  }
  const first = performance.prefix === 'second' ? await calls.readRoundScore(key) : undefined
  const row = roundScoreRow(key, performance.prefix, result.final, first)
  if (!row) return { kind: 'first-missing' }
  const reply = await calls.saveRoundScore(row)
  return reply?.status === true ? { kind: 'stored', row, result } : { kind: 'refused' }
}

// One save at a time in a window, in the order asked: a correction's save
// reads storage after the save before it has written, so the newer score is
// the one left stored.
export function saveQueue() {
  let last: Promise<unknown> = Promise.resolve()
  return function enqueue<T>(job: () => Promise<T>): Promise<T> {
    const next = last.then(job, job)
    last = next.catch(() => undefined)
    return next
  }
}
