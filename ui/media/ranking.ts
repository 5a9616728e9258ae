import type { ParticipantRow, RoundScore } from '@/data'
import { toFixedExact } from '@/scoring'

// The chosen class group in the order of one round's stored finals.

export function roundScoreOf(scores: readonly RoundScore[] | null | undefined, orderRound: unknown): RoundScore | undefined {
  return (scores ?? []).find((score) => score.order_round === orderRound)
}

function rankValue(row: ParticipantRow, orderRound: unknown): number {
  const value = roundScoreOf(row.scores, orderRound)?.final_score
  return typeof value === 'number' && Number.isFinite(value) ? value : 0
}

// Highest first; the sort is stable, so equal finals keep the group's order.
export function rankingOrder(rows: readonly ParticipantRow[], orderRound: unknown): ParticipantRow[] {
  return rows.slice().sort((a, b) => rankValue(b, orderRound) - rankValue(a, orderRound))
}

// "-" when the round has no entry at all, empty when the entry has no final yet.
export function rankingScoreText(scores: readonly RoundScore[] | null | undefined, orderRound: unknown): string {
  const entry = roundScoreOf(scores, orderRound)
  if (!entry) return '-'
  if (entry.final_score === null || entry.final_score === undefined) return ''
  return fixed3(entry.final_score)
}

// Three decimals as results are written everywhere; 0 reads 0.000 on these screens.
export function fixed3(value: number): string {
  return toFixedExact(value, 3)
}

export function placeClass(place: number): string {
  if (place === 1) return 'bg-yellow-500 text-muted'
  if (place === 2) return 'bg-gray-500'
  if (place === 3 || place === 4) return 'bg-amber-900'
  return ''
}

export function rankingLineBlinks(
  place: number,
  participantId: unknown,
  onMat: readonly ParticipantRow[] | null | undefined,
): boolean {
  if (place < 1 || place > 4 || participantId === undefined || participantId === null) return false
  return (onMat ?? []).some((row) => row.id_participant === participantId)
}
