import type { ParticipantRow, ScoreDetailEntry } from '@/data'

// Who is on the mat, under which poomsae, round and mode: everything a media
// window reads, stores or schedules belongs to one call and dies with it.

export type Poomsae = 'first' | 'second'

export interface MatCall {
  // `id_participant` of each on-mat row, in order; '' for a row without one.
  ids: string[]
  // Each row's `active_in_court`, or null when the row carries none.
  codes: (number | null)[]
  prefix: Poomsae | null
  orderRound: number
  mode: string
}

export interface CallSettings {
  activeInCourtPersist: readonly ParticipantRow[] | null | undefined
  prefixStorage: string | null | undefined
  orderRound: number
  modeScoring: string
}

const codeOf = (value: unknown): number | null => {
  if (value === null || value === undefined || value === '') return null
  const code = Number(value)
  return Number.isFinite(code) ? code : null
}

export function matCall(s: CallSettings): MatCall {
  const rows = s.activeInCourtPersist ?? []
  return {
    ids: rows.map((row) => row.id_participant ?? ''),
    codes: rows.map((row) => codeOf(row.active_in_court)),
    prefix: s.prefixStorage === 'first' || s.prefixStorage === 'second' ? s.prefixStorage : null,
    orderRound: s.orderRound,
    mode: s.modeScoring,
  }
}

export function callKey(call: MatCall): string {
  return JSON.stringify([call.ids, call.codes, call.prefix, call.orderRound, call.mode])
}

// The on-the-mat code a call under that poomsae gives its rows.
export function codeForPoomsae(prefix: Poomsae | null): number {
  return prefix === 'first' ? 11 : prefix === 'second' ? 12 : 10
}

// The console writes a call one setting at a time (the poomsae, then the rows
// with their codes). Until every row carries the code of the current poomsae,
// the settings mix the old call and the new one. A row without a code says
// nothing either way.
export function callSettled(call: MatCall): boolean {
  const wanted = codeForPoomsae(call.prefix)
  return call.codes.every((code) => code === null || code === wanted)
}

// The current round's entries of the participants on the mat, of every poomsae.
export function callDetails(call: MatCall, entries: readonly ScoreDetailEntry[]): ScoreDetailEntry[] {
  const ids = new Set(call.ids.filter((id) => id !== ''))
  return entries.filter((entry) => entry.order_round === call.orderRound && ids.has(entry.participant_id as string))
}

// The entries one participant's round score is worked out from: that
// participant, the current round, and the current poomsae when one is set.
export function marksFor(call: MatCall, participantId: string, entries: readonly ScoreDetailEntry[]): ScoreDetailEntry[] {
  return entries.filter(
    (entry) =>
      entry.participant_id === participantId &&
      entry.order_round === call.orderRound &&
      (call.prefix === null || entry.type_score === call.prefix),
  )
}

// The participants of the call whose marks these entries change; entries
// sent for another participant, round or poomsae change none.
export function markedParticipants(call: MatCall, entries: readonly ScoreDetailEntry[], battle: boolean): string[] {
  const onMat = battle ? call.ids : call.ids.slice(0, 1)
  const marked = new Set<string>()
  for (const entry of entries) {
    const id = entry.participant_id as string
    if (!id || !onMat.includes(id) || entry.order_round !== call.orderRound) continue
    // Only the current poomsae is stored, in a battle too.
    if (call.prefix !== null && entry.type_score !== call.prefix) continue
    marked.add(id)
  }
  return [...marked]
}
