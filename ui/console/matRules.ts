import type { ParticipantRow } from '@/data'

export type Poomsae = 'first' | 'second'

export interface MatCall {
  prefix: Poomsae | null
  // The on-the-mat code the called rows get.
  code: 10 | 11 | 12
}

export function callFor(prefix: Poomsae | null | undefined): MatCall {
  if (prefix === 'first') return { prefix, code: 11 }
  if (prefix === 'second') return { prefix, code: 12 }
  return { prefix: null, code: 10 }
}

// A plain copy, free of any reactive wrapper, as it would come back from storage.
export function plainRow(row: ParticipantRow): ParticipantRow {
  return JSON.parse(JSON.stringify(row)) as ParticipantRow
}

// The called rows carry the code; every other row carries none.
export function withCodes(rows: readonly ParticipantRow[], calledIds: readonly string[], code: number): ParticipantRow[] {
  const called = new Set(calledIds)
  return rows.map((row) => ({
    ...row,
    active_in_court: row.id_participant !== undefined && called.has(row.id_participant) ? code : null,
  }))
}

export function withoutRound(rows: readonly ParticipantRow[], participantId: string, round: number): ParticipantRow[] {
  return rows.map((row) =>
    row.id_participant === participantId && Array.isArray(row.scores)
      ? { ...row, scores: row.scores.filter((score) => Number(score.order_round) !== Number(round)) }
      : row,
  )
}

// Ticking appends once; unticking removes. Nothing caps the list at two.
export function toggledSelection(selection: readonly string[], id: string, ticked: boolean): string[] {
  if (ticked) return selection.includes(id) ? [...selection] : [...selection, id]
  return selection.filter((one) => one !== id)
}
