import { modeScoring, orderRound, poomsaeName, type ParticipantRow, type RoundScore } from '@/data'

// Texts on the relay: the console's start message, a referee device's score
// message, and "ping", which carries nothing.

export const pingText = 'ping'

export type LiveText = { kind: 'ping' } | { kind: 'unreadable'; error: unknown } | { kind: 'message'; value: unknown }

// Anything that is not JSON counts as "ping"; the caller decides whether to log why.
export function readLiveText(text: string | null | undefined): LiveText {
  if (text === null || text === undefined || text === pingText) return { kind: 'ping' }
  try {
    return { kind: 'message', value: JSON.parse(text) }
  } catch (error) {
    return { kind: 'unreadable', error }
  }
}

const rowFields = [
  'id_participant',
  'event_id',
  'participant_no',
  'participant_name',
  'participant_club',
  'participant_class',
  'active_in_court',
  'scores',
] as const
const roundScoreFields = ['participant_id', 'event_id', 'order_round', 'final_score', 'first_score', 'second_score'] as const
const entryFields = [
  'participant_id',
  'order_round',
  'key_label',
  'label_score',
  'value_score',
  'user_id',
  'type_score',
  'event_id',
] as const

// Known members first in their fixed order, then whatever else the record
// carries; a member without a value is written as null, a missing one left out.
function ordered(record: object, fields: readonly string[], nested: Record<string, (value: unknown) => unknown> = {}) {
  const source = record as Record<string, unknown>
  const out: Record<string, unknown> = {}
  const put = (field: string) => {
    if (!Object.hasOwn(source, field)) return
    const value = source[field]
    const shape = nested[field]
    out[field] = value === undefined || value === null ? null : shape ? shape(value) : value
  }
  fields.forEach(put)
  Object.keys(source)
    .filter((field) => !fields.includes(field))
    .forEach(put)
  return out
}

const orderedScores = (value: unknown) =>
  Array.isArray(value)
    ? value.map((score: RoundScore) => (score && typeof score === 'object' ? ordered(score, roundScoreFields) : score))
    : value

export function startMessageRow(row: ParticipantRow): Record<string, unknown> {
  return ordered(row, rowFields, { scores: orderedScores })
}

export interface StartOptions {
  // "first" or "second" when one poomsae of two is called; left out otherwise.
  scoreType?: string | null
  // Read from the settings at the moment of building unless given.
  typeScore?: string
  poomsaeName?: string
  orderRound?: number
}

export function buildStartMessage(participants: readonly ParticipantRow[], options: StartOptions = {}): string {
  const config: Record<string, unknown> = {
    typeScore: options.typeScore ?? modeScoring.value,
    poomsaeName: options.poomsaeName ?? poomsaeName.value,
    orderRound: Number(options.orderRound ?? orderRound.value),
  }
  if (options.scoreType) config.scoreType = options.scoreType
  return JSON.stringify({ participants: participants.map(startMessageRow), config })
}

// The referee devices' side; used here to speak as one in tests.
export function buildScoreMessage(entries: readonly Record<string, unknown>[]): string {
  return JSON.stringify({ score: entries.map((entry) => ordered(entry, entryFields)) })
}

// A window reacts to a text only when it differs from the one before it; the
// text already there when the listener starts counts as seen.
export function textChangeGate(seen: string | null | undefined = null): (text: string | null | undefined) => boolean {
  let last = seen ?? null
  return (text) => {
    const next = text ?? null
    if (next === last) return false
    last = next
    return true
  }
}
