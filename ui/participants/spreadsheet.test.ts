import { describe, expect, it } from 'vitest'
import { CFB, read, utils, write, type BookType } from '@e965/xlsx'
import { UnreadableWorkbookError } from './importRows'
import { readParticipantRows, templateBytes } from './spreadsheet'

// Workbooks made here with the writer, one array of rows per sheet.
function workbook(sheets: Record<string, unknown[][]>, bookType: BookType = 'xlsx'): Blob {
  const book = utils.book_new()
  for (const [name, rows] of Object.entries(sheets)) utils.book_append_sheet(book, utils.aoa_to_sheet(rows), name)
  return new Blob([write(book, { type: 'array', bookType }) as ArrayBuffer])
}

const header = ['No', 'Nama Peserta', 'Nama Klub', 'Klasifikasi']

describe('readParticipantRows', () => {
  it.each<BookType>(['xlsx', 'xls'])('reads a %s workbook, cell values as text', async (bookType) => {
    const file = workbook(
      {
        Peserta: [
          header,
          [7, 'Budi', 'Garuda', 'A'],
          [7.5, 'Sari', 'Elang', true],
          [null, null, null, null],
          [undefined, 'Tono', 'Garuda'],
        ],
      },
      bookType,
    )
    expect(await readParticipantRows(file, 'e1')).toEqual([
      { participant_no: '7', participant_name: 'Budi', participant_club: 'Garuda', participant_class: 'A', event_id: 'e1' },
      { participant_no: '7.5', participant_name: 'Sari', participant_club: 'Elang', participant_class: 'true', event_id: 'e1' },
      { participant_name: 'Tono', participant_club: 'Garuda', event_id: 'e1' },
    ])
  })

  // Another program may write any character as a numeric reference in the
  // workbook's XML; one above U+FFFF must come back whole, not cut to 16 bits.
  it('reads character references above U+FFFF in the XML as that character', async () => {
    const book = utils.book_new()
    utils.book_append_sheet(book, utils.aoa_to_sheet([header, ['1', 'Judo @DEC@', 'Klub @HEX@', 'Kelas @BMP@']]), 'Data')
    const zip = CFB.read(new Uint8Array(write(book, { type: 'array', bookType: 'xlsx', bookSST: true }) as ArrayBuffer), {
      type: 'array',
    })
    const references: Record<string, string> = { '@DEC@': '&#129355;', '@HEX@': '&#x1F94B;', '@BMP@': '&#233;' }
    let replaced = 0
    for (const entry of zip.FileIndex as { content?: Uint8Array }[]) {
      if (!entry.content?.length) continue
      const xml = new TextDecoder().decode(entry.content)
      if (!xml.includes('@DEC@')) continue
      entry.content = new TextEncoder().encode(xml.replace(/@[A-Z]+@/g, (marker) => references[marker] ?? marker))
      replaced += 1
    }
    expect(replaced).toBe(1)
    const file = new Blob([CFB.write(zip, { fileType: 'zip', type: 'array' }) as ArrayBuffer])
    expect(await readParticipantRows(file, 'e1')).toEqual([
      {
        participant_no: '1',
        participant_name: 'Judo 🥋',
        participant_club: 'Klub 🥋',
        participant_class: 'Kelas é',
        event_id: 'e1',
      },
    ])
  })

  it('gives a date cell its serial day number', async () => {
    const sheet = utils.aoa_to_sheet(
      [
        ['No', 'Nama Peserta'],
        [new Date(Date.UTC(2024, 0, 15)), 'Budi'],
      ],
      { UTC: true },
    )
    const book = utils.book_new()
    utils.book_append_sheet(book, sheet, 'Data')
    const rows = await readParticipantRows(new Blob([write(book, { type: 'array', bookType: 'xlsx' }) as ArrayBuffer]), 'e1')
    expect(rows[0]?.participant_no).toBe('45306')
  })

  it('recognises headers that differ in case or inner white space, not at the ends', async () => {
    const file = workbook({
      Data: [
        ['NO', 'nama   peserta', ' Nama Klub', 'Klasifikasi\t'],
        [1, 'Budi', 'Garuda', 'A'],
      ],
    })
    expect(await readParticipantRows(file, 'e1')).toEqual([{ participant_no: '1', participant_name: 'Budi', event_id: 'e1' }])
  })

  it('reads the first sheet only, whatever its name', async () => {
    const file = workbook({ Catatan: [['Keterangan'], ['kosong']], Data: [header, [1, 'Budi', 'Garuda', 'A']] })
    expect(await readParticipantRows(file, 'e1')).toEqual([{ event_id: 'e1' }])
  })

  it('imports nothing from an empty first sheet', async () => {
    expect(await readParticipantRows(workbook({ Data: [] }), 'e1')).toEqual([])
  })

  it('lets the right one of two differently written mapped columns win, and ignores an exact repeat', async () => {
    const file = workbook({
      Data: [
        ['Nama Peserta', 'Nama Klub', 'NAMA PESERTA', 'Nama Klub'],
        ['Kiri', 'Klub Kiri', 'Kanan', 'Klub Kanan'],
      ],
    })
    expect(await readParticipantRows(file, 'e1')).toEqual([
      { participant_name: 'Kanan', participant_club: 'Klub Kiri', event_id: 'e1' },
    ])
  })

  it('keeps markup in names as plain text', async () => {
    const file = workbook({ Data: [header, ['1', '<img src=x onerror=alert(1)>', 'Garuda', '']] })
    expect((await readParticipantRows(file, 'e1'))[0]?.participant_name).toBe('<img src=x onerror=alert(1)>')
  })

  it('refuses bytes that are no workbook', async () => {
    const zipHeaderOnly = new Blob([new Uint8Array([0x50, 0x4b, 0x03, 0x04, 0, 0, 0, 0])])
    await expect(readParticipantRows(zipHeaderOnly, 'e1')).rejects.toBeInstanceOf(UnreadableWorkbookError)
  })
})

describe('templateBytes', () => {
  it('holds sheet "Data" with the header row and one row of empty text', () => {
    const book = read(new Uint8Array(templateBytes()), { type: 'array' })
    expect(book.SheetNames).toEqual(['Data'])
    const sheet = book.Sheets.Data!
    expect(sheet['!ref']).toBe('A1:D2')
    expect(utils.sheet_to_json(sheet, { header: 1 })).toEqual([header, ['', '', '', '']])
    for (const address of ['A2', 'B2', 'C2', 'D2']) expect(sheet[address]).toMatchObject({ t: 's', v: '' })
  })

  it('round-trips through the reader to one participant with four empty texts', async () => {
    expect(await readParticipantRows(new Blob([templateBytes()]), 'e1')).toEqual([
      { participant_no: '', participant_name: '', participant_club: '', participant_class: '', event_id: 'e1' },
    ])
  })
})
