import type { ParticipantRow } from '@/data'

// Turning spreadsheet records (header text -> raw cell value) into participant rows.

export type ParticipantField = 'participant_no' | 'participant_name' | 'participant_club' | 'participant_class'

// Lower case, then every run of white space becomes one "_"; the ends are not trimmed,
// so " No" gives "_no", which no header maps.
export function normaliseHeader(header: string): string {
  return header.toLowerCase().replace(/\s+/g, '_')
}

export const headerKeyMap: Readonly<Record<string, ParticipantField>> = Object.freeze({
  no: 'participant_no',
  nama_peserta: 'participant_name',
  nama_klub: 'participant_club',
  klasifikasi: 'participant_class',
})

export const templateHeaders = ['No', 'Nama Peserta', 'Nama Klub', 'Klasifikasi'] as const

// Day 0 of the workbook's serial day numbers (1900 date system).
const serialEpoch = Date.UTC(1899, 11, 30)
const dayMs = 86_400_000

// The cell as the text stored for it; undefined for a cell without a value.
export function cellText(value: unknown): string | undefined {
  if (value === null || value === undefined) return undefined
  if (typeof value === 'string') return value
  if (typeof value === 'number') return Number.isFinite(value) ? String(value) : undefined
  if (typeof value === 'boolean') return value ? 'true' : 'false'
  if (value instanceof Date) {
    const time = value.getTime()
    if (Number.isNaN(time)) return undefined
    const local = time - value.getTimezoneOffset() * 60_000
    return String((local - serialEpoch) / dayMs)
  }
  return String(value)
}

// Own keys only, so a header such as "__proto__" or "constructor" maps to nothing.
function fieldFor(header: string): ParticipantField | undefined {
  const key = normaliseHeader(header)
  return Object.prototype.hasOwnProperty.call(headerKeyMap, key) ? headerKeyMap[key] : undefined
}

// Keys come in column order, so of two columns that map to one field the right one wins.
export function participantFromRecord(record: Record<string, unknown>, eventId: string): ParticipantRow {
  const row: ParticipantRow = {}
  for (const [header, value] of Object.entries(record)) {
    const field = fieldFor(header)
    if (!field) continue
    const text = cellText(value)
    if (text !== undefined) row[field] = text
  }
  row.event_id = eventId
  return row
}

export function participantsFromRecords(records: readonly Record<string, unknown>[], eventId: string): ParticipantRow[] {
  return records.map((record) => participantFromRecord(record, eventId))
}

export class UnreadableWorkbookError extends Error {
  constructor(cause: unknown) {
    super('not a readable workbook', { cause })
    this.name = 'UnreadableWorkbookError'
  }
}
