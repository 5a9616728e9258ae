import { companion } from './companion'
import { deleteByKind, upsertByKind } from './database'
import { usesLocalDatabase } from './dataSource'
import type { OperationResult, ParticipantRow } from './types'

// The participant page's writes, each sent where this window's data goes.

type Bytes = ArrayBuffer

const answered = (reply: Partial<OperationResult>): OperationResult => {
  const result: OperationResult = { status: reply.status === true }
  if (typeof reply.failed === 'number') result.failed = reply.failed
  return result
}

// Locally each entry is its own one-row update, in order; the answer is true
// only when every one of them was stored.
export async function saveEditedParticipants(eventId: string, entries: ParticipantRow[]): Promise<OperationResult> {
  if (!usesLocalDatabase()) return answered(await companion.saveParticipants(eventId, entries))
  let failed = 0
  for (const entry of entries) {
    const reply = await upsertByKind('participant_detail', [entry], 'update')
    if (reply.status !== true || (reply.failed ?? 0) > 0) failed += 1
  }
  return failed === 0 ? { status: true } : { status: failed < entries.length, failed }
}

// One row of the form: an update when it carries an id, else a new participant.
export async function saveParticipant(eventId: string, row: ParticipantRow): Promise<OperationResult> {
  if (!usesLocalDatabase()) return answered(await companion.saveParticipants(eventId, [row]))
  return upsertByKind('participant_detail', [row], row.id_participant ? 'update' : undefined)
}

// The database takes each participant's round scores and details along.
export async function deleteParticipants(ids: string[]): Promise<OperationResult> {
  if (!usesLocalDatabase()) return answered(await companion.deleteParticipants(ids))
  for (const id of ids) {
    if (id) await deleteByKind('participant_detail', id)
  }
  return { status: true }
}

// Locally the page turns the file into rows (`readRows`); the companion service takes the file whole.
export async function importParticipants(
  eventId: string,
  file: File,
  readRows: (file: File) => Promise<ParticipantRow[]>,
): Promise<OperationResult> {
  if (!usesLocalDatabase()) return answered(await companion.uploadParticipants(eventId, file, file.name))
  return upsertByKind('participant_detail', await readRows(file))
}

// Locally the page builds the template (`buildLocal`); otherwise the companion service answers it.
export async function participantTemplate(buildLocal: () => Promise<Bytes>): Promise<Bytes> {
  return usesLocalDatabase() ? buildLocal() : companion.downloadTemplate()
}

// Only the companion service makes the report, whichever source this window uses.
export function participantReport(eventId: string, eventName: string): Promise<ArrayBuffer> {
  return companion.downloadReport(eventId, eventName)
}
