import { companion } from './companion'
import { deleteByKind, upsertByKind } from './database'
import { usesLocalDatabase } from './dataSource'
import type { ParticipantRow } from './types'

// Writes of the score console that go to whichever source this window uses.

// With `clearEventId` the local database first clears every on-the-mat code
// of that event; the companion service's route does that on its own.
export async function storeActiveInCourt(row: ParticipantRow, clearEventId?: string | null): Promise<{ status?: boolean }> {
  if (usesLocalDatabase()) return upsertByKind('set-active-in-court', row, clearEventId ?? undefined)
  return companion.setActiveInCourt(row)
}

// One round score of a participant together with that round's score details.
export async function removeRoundScore(participantId: string, round: number): Promise<{ status?: boolean }> {
  if (usesLocalDatabase()) return deleteByKind('participant_score', participantId, { order_round: round, detail: true })
  return companion.deleteRoundScore(participantId, round)
}
