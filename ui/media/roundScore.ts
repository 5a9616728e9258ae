import type { ParticipantRow, RoundScore } from '@/data'
import { round3 } from '@/scoring'
import type { ShownResult } from './resultFigures'

// The decisions of storing one round score; the media window does the calls.

export interface RoundKey {
  participant_id: string
  event_id: string
  order_round: number
}

export const firstNotSetText = 'FIRST POOMSAE NOT YET SET'

// Only the second poomsae needs the stored row of the first.
export function needsStoredFirst(prefix: string | null | undefined): boolean {
  return prefix === 'second'
}

// The row to write, or null when a second poomsae has no stored, non-zero first.
// `stored` is the read's data as it came; anything but a list counts as no row.
export function roundScoreRow(
  key: RoundKey,
  prefix: string | null | undefined,
  final: number,
  stored?: unknown,
): RoundScore | null {
  const row: RoundScore = { participant_id: key.participant_id, event_id: key.event_id, order_round: key.order_round }
  if (prefix === 'first') return { ...row, first_score: round3(final) }
  if (prefix === 'second') {
    const first = Array.isArray(stored) ? (stored[0] as Partial<RoundScore> | undefined)?.first_score : undefined
    if (typeof first !== 'number' || first === 0) return null
    const second = round3(final)
    return { ...row, first_score: first, second_score: second, final_score: round3((first + second) / 2) }
  }
  return { ...row, final_score: round3(final) }
}

// The participant's entry for the round takes the row's fields; other entries
// and other participants are left as they were.
export function mergeRoundScore(participants: readonly ParticipantRow[], row: RoundScore, orderRound: unknown): ParticipantRow[] {
  return participants.map((participant) => {
    if (participant.id_participant !== row.participant_id) return participant
    const scores = participant.scores ?? []
    const at = scores.findIndex((score) => score.order_round === orderRound)
    const merged = at < 0 ? [...scores, row] : scores.map((score, i) => (i === at ? { ...score, ...row } : score))
    return { ...participant, scores: merged }
  })
}

const twoPoomsaeModes = ['tkd-poomsae-two', 'tkd-poomsae-battle-two']

// The summary that follows the result of a second poomsae, if any.
export function summaryAfterSave(modeScoring: string, row: RoundScore): ShownResult | null {
  if (!twoPoomsaeModes.includes(modeScoring)) return null
  if (typeof row.final_score !== 'number' || row.final_score === 0) return null
  return { final: row.final_score, first: row.first_score, second: row.second_score }
}
