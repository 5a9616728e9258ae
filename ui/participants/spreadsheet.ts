import { read, utils, write } from '@e965/xlsx'
import type { ParticipantRow } from '@/data'
import { participantsFromRecords, templateHeaders, UnreadableWorkbookError } from './importRows'

// The spreadsheet reader and writer; loaded only when an import or a template needs them.

export async function readParticipantRows(file: Blob, eventId: string): Promise<ParticipantRow[]> {
  const bytes = new Uint8Array(await file.arrayBuffer())
  let sheet
  try {
    // Only the first sheet is parsed; the format is found from the bytes.
    const workbook = read(bytes, { type: 'array', sheets: 0 })
    const first = workbook.SheetNames[0]
    sheet = first === undefined ? undefined : workbook.Sheets[first]
  } catch (error) {
    throw new UnreadableWorkbookError(error)
  }
  if (!sheet) throw new UnreadableWorkbookError('the workbook has no sheet')
  return participantsFromRecords(utils.sheet_to_json<Record<string, unknown>>(sheet), eventId)
}

// Sheet "Data": the header row, then one row of four empty texts.
export function templateBytes(): ArrayBuffer {
  const record = Object.fromEntries(templateHeaders.map((header) => [header, '']))
  const book = utils.book_new()
  utils.book_append_sheet(book, utils.json_to_sheet([record], { header: [...templateHeaders] }), 'Data')
  return write(book, { type: 'array', bookType: 'xlsx' }) as ArrayBuffer
}
