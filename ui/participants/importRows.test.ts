import { describe, expect, it } from 'vitest'
import { cellText, headerKeyMap, normaliseHeader, participantFromRecord } from './importRows'

describe('normaliseHeader with headerKeyMap', () => {
  it.each([
    ['No', 'participant_no'],
    ['NO', 'participant_no'],
    ['Nama Peserta', 'participant_name'],
    ['nama  peserta', 'participant_name'],
    ['Nama\tPeserta', 'participant_name'],
    ['NAMA \n KLUB', 'participant_club'],
    ['Klasifikasi', 'participant_class'],
    [' No', undefined],
    ['Nama Klub ', undefined],
    ['Nama_Peserta', 'participant_name'],
    ['Kelas', undefined],
  ])('%j maps to %s', (header, field) => {
    expect(headerKeyMap[normaliseHeader(header)]).toBe(field)
  })

  it('turns each run of white space into one underscore and keeps the ends', () => {
    expect(normaliseHeader(' Nama \t Peserta  ')).toBe('_nama_peserta_')
  })
})

describe('cellText', () => {
  it.each([
    ['text unchanged, not trimmed', '  Budi ', '  Budi '],
    ['empty text', '', ''],
    ['a whole number', 7, '7'],
    ['a fraction', 7.5, '7.5'],
    ['a large number', 1234567, '1234567'],
    ['true', true, 'true'],
    ['false', false, 'false'],
    ['no value', undefined, undefined],
    ['null', null, undefined],
  ])('%s', (_, value, text) => {
    expect(cellText(value)).toBe(text)
  })

  it('gives a date its serial day number', () => {
    expect(cellText(new Date(2024, 0, 15))).toBe('45306')
  })
})

describe('participantFromRecord', () => {
  it('fills the mapped fields, ignores the rest and sets the event', () => {
    expect(participantFromRecord({ No: 7, 'Nama Peserta': 'Budi', Umur: 12, Klasifikasi: 'A' }, 'e1')).toEqual({
      participant_no: '7',
      participant_name: 'Budi',
      participant_class: 'A',
      event_id: 'e1',
    })
  })

  it('takes the right-most of two columns that map to one field', () => {
    expect(participantFromRecord({ 'Nama Peserta': 'Kiri', 'nama  peserta': 'Kanan' }, 'e1').participant_name).toBe('Kanan')
  })

  it('finds nothing for inherited names', () => {
    const row = participantFromRecord({ __proto__: 'x', constructor: 'y', toString: 'z' }, 'e1')
    expect(row).toEqual({ event_id: 'e1' })
    expect(Object.getPrototypeOf(row)).toBe(Object.prototype)
  })
})
