import { companion } from './companion'
import { upsertByKind } from './database'
import { usesLocalDatabase } from './dataSource'
import type { OperationResult, ScoreDetailEntry } from './types'

// Insert or update referee marks by their key, wherever this window keeps its data.
// A reply without a status counts as refused.
export async function saveScoreDetails(entries: ScoreDetailEntry[]): Promise<OperationResult> {
  const reply = usesLocalDatabase()
    ? await upsertByKind('participant_score_detail', entries)
    : await companion.saveScoreDetails(entries)
  return { ...reply, status: reply.status === true }
}
