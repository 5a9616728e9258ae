import { companion } from './companion'
import { deleteByKind, deleteParticipantsByIds, selectByKind, upsertByKind } from './database'
import { usesLocalDatabase } from './dataSource'
import { invoke } from './invoke'
import type { EventForm, EventRecord, OperationResult, ParticipantRow, ReadResult, RoundScore, ScoreDetailEntry } from './types'

// The one entry for data: each call goes to this window's local database or to
// the companion service, chosen at the moment of the call. Stores and pages
// call these and never make that choice themselves.

// The companion service may leave fields out of its replies.
export type DataReply<T> = Partial<T>
type Read<T> = Promise<DataReply<ReadResult<T>>>
type Write = Promise<DataReply<OperationResult>>

export interface RoundScoreKey {
  participant_id: string
  event_id: string
  order_round: number
}

const local = usesLocalDatabase

export function listEvents(): Read<EventRecord> {
  return local() ? selectByKind<EventRecord>('event') : companion.listEvents()
}

// A non-empty id updates that event; otherwise a new one is added.
export function saveEvent(form: EventForm, id?: string | null): Write {
  return local() ? upsertByKind('event', form, id) : companion.saveEvent(form, id)
}

export function listParticipants(eventId: string): Read<ParticipantRow> {
  return local() ? selectByKind<ParticipantRow>('participant_detail', { id_event: eventId }) : companion.listParticipants(eventId)
}

// "update" changes each row found by its id_participant; otherwise each row is added
// with a new id. The companion service tells the two apart by the row's id_participant.
export function saveParticipants(eventId: string, rows: ParticipantRow[], mode?: 'update'): Write {
  return local() ? upsertByKind('participant_detail', rows, mode) : companion.saveParticipants(eventId, rows)
}

// Each participant goes with its round scores and score details; locally all
// of them in one batch.
export async function deleteParticipants(ids: string[]): Write {
  if (!local()) return companion.deleteParticipants(ids)
  return deleteParticipantsByIds(ids)
}

export function emptyEvent(eventId: string): Write {
  return local() ? deleteByKind('participant_detail_by_event', eventId) : companion.emptyEvent(eventId)
}

// With clearEventId, every other participant of that event first loses its code
// (the companion service does that by itself).
export function setActiveInCourt(row: ParticipantRow, clearEventId?: string | null): Write {
  return local() ? upsertByKind('set-active-in-court', row, clearEventId) : companion.setActiveInCourt(row)
}

export function listScoreDetails(participantId: string): Read<ScoreDetailEntry> {
  return local()
    ? selectByKind<ScoreDetailEntry>('participant_score_detail', { participant_id: participantId })
    : companion.listScoreDetails(participantId)
}

// Insert or update referee marks by their key. A reply without a status counts as refused.
export async function saveScoreDetails(entries: ScoreDetailEntry[]): Promise<OperationResult> {
  const reply = local() ? await upsertByKind('participant_score_detail', entries) : await companion.saveScoreDetails(entries)
  return { ...reply, status: reply.status === true }
}

export function listRoundScores(key: RoundScoreKey): Read<RoundScore> {
  return local() ? selectByKind<RoundScore>('participant_score', { ...key }) : companion.listRoundScores(key)
}

// One participant's stored round score: the reply's data as it came, a list or
// anything else when the source sent none.
export async function readRoundScore(key: RoundScoreKey): Promise<unknown> {
  const reply = await listRoundScores(key)
  return (reply as { data?: unknown } | null)?.data
}

export async function saveRoundScore(row: RoundScore): Promise<DataReply<OperationResult>> {
  const reply = local() ? await upsertByKind('participant_score', [row]) : await companion.saveRoundScore(row)
  return reply ?? {}
}

// The participant's round score of that round, with its score details.
export function deleteRoundScore(participantId: string, order: number | string): Write {
  return local()
    ? deleteByKind('participant_score', participantId, { order_round: order, detail: true })
    : companion.deleteRoundScore(participantId, order)
}

// The LAN address record of the start-up: from the host with a local database,
// else the companion service's reply (which may be anything).
export async function hostAddressReply(): Promise<unknown> {
  return local() ? { ip: await invoke('get_local_ip') } : companion.hostAddress()
}

// A local database needs no check; the companion service must answer that it is alive.
export async function livenessReply(): Promise<unknown> {
  return local() ? { status: true } : companion.live()
}

// The participant page's writes.

type Bytes = ArrayBuffer

const answered = (reply: Partial<OperationResult>): OperationResult => {
  const result: OperationResult = { status: reply.status === true }
  if (typeof reply.failed === 'number') result.failed = reply.failed
  return result
}

// Locally one list write of all entries, each its own update; the answer is
// true only when every one of them was stored.
export async function saveEditedParticipants(eventId: string, entries: ParticipantRow[]): Promise<OperationResult> {
  if (!local()) return answered(await companion.saveParticipants(eventId, entries))
  const reply = await upsertByKind('participant_detail', entries, 'update')
  const failed = reply.failed ?? 0
  return failed === 0 && reply.status === true ? { status: true } : { status: reply.status === true, failed }
}

// One row of the form: an update when it carries an id, else a new participant.
export async function saveParticipant(eventId: string, row: ParticipantRow): Promise<OperationResult> {
  if (!local()) return answered(await companion.saveParticipants(eventId, [row]))
  return upsertByKind('participant_detail', [row], row.id_participant ? 'update' : undefined)
}

// Locally the page turns the file into rows (`readRows`); the companion service takes the file whole.
export async function importParticipants(
  eventId: string,
  file: File,
  readRows: (file: File) => Promise<ParticipantRow[]>,
): Promise<OperationResult> {
  if (!local()) return answered(await companion.uploadParticipants(eventId, file, file.name))
  return upsertByKind('participant_detail', await readRows(file))
}

// Locally the page builds the template (`buildLocal`); otherwise the companion service answers it.
export async function participantTemplate(buildLocal: () => Promise<Bytes>): Promise<Bytes> {
  return local() ? buildLocal() : companion.downloadTemplate()
}

// Only the companion service makes the report, whichever source this window uses.
export function participantReport(eventId: string, eventName: string): Promise<ArrayBuffer> {
  return companion.downloadReport(eventId, eventName)
}
