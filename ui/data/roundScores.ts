import { companion } from './companion'
import { selectByKind, upsertByKind } from './database'
import { usesLocalDatabase } from './dataSource'
import type { RoundScore } from './types'

// One participant's stored round score, by the window's data source.

export interface RoundScoreKey {
  participant_id: string
  event_id: string
  order_round: number
}

// The reply's data as it came: a list, or anything else when the source sent none.
export async function readRoundScore(key: RoundScoreKey): Promise<unknown> {
  const reply = usesLocalDatabase()
    ? await selectByKind<RoundScore>('participant_score', { ...key })
    : await companion.listRoundScores(key)
  return (reply as { data?: unknown } | null)?.data
}

export async function saveRoundScore(row: RoundScore): Promise<{ status?: unknown }> {
  const reply = usesLocalDatabase() ? await upsertByKind('participant_score', [row]) : await companion.saveRoundScore(row)
  return reply ?? {}
}
