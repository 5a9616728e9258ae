import { describe, expect, it } from 'vitest'
import { callFor, toggledSelection, withCodes, withoutRound } from './matRules'
import {
  battleButtons,
  byRound,
  deleteTitle,
  playButtonLook,
  playColumn,
  playText,
  playTitle,
  roundLine,
  rowTone,
  shownPartScore,
} from './tableRules'

describe('play button look', () => {
  it.each([
    [11, 'first', 'replay'],
    [11, 'second', 'play'],
    [12, 'second', 'replay'],
    [12, 'first', 'play'],
    [10, 'first', 'replay'],
    [10, 'second', 'replay'],
    [10, null, 'replay'],
    [11, null, 'play'],
    [null, null, 'play'],
    [undefined, 'first', 'play'],
    ['10', null, 'play'],
  ] as const)('code %j, prefix %j: %s', (code, prefix, icon) => {
    const look = playButtonLook(code, prefix)
    expect(look.icon).toBe(icon)
    expect(look).toEqual(
      icon === 'replay' ? { variant: 'secondary', icon, label: 'Replay' } : { variant: 'ghost', icon, label: 'Play' },
    )
  })
})

describe('calls', () => {
  it.each([
    ['first', { prefix: 'first', code: 11 }],
    ['second', { prefix: 'second', code: 12 }],
    [null, { prefix: null, code: 10 }],
    [undefined, { prefix: null, code: 10 }],
  ] as const)('prefix %j', (prefix, call) => {
    expect(callFor(prefix)).toEqual(call)
  })

  it('the called rows carry the code and every other row none', () => {
    const rows = [
      { id_participant: 'a', active_in_court: 11 },
      { id_participant: 'b', active_in_court: null },
      { id_participant: 'c', active_in_court: 10 },
      { participant_name: 'no id', active_in_court: 12 },
    ]
    expect(withCodes(rows, ['b', 'c'], 12).map((row) => row.active_in_court)).toEqual([null, 12, 12, null])
    expect(rows[0]!.active_in_court).toBe(11)
  })

  it('a deleted round leaves the other rounds in their order', () => {
    const scores = [1, 2, 3].map((order_round) => ({ participant_id: 'a', event_id: 'e', order_round, final_score: order_round }))
    const rows = [{ id_participant: 'a', scores }, { id_participant: 'b', scores: [...scores] }, { id_participant: 'c' }]
    const after = withoutRound(rows, 'a', 2)
    expect(after[0]!.scores!.map((score) => score.order_round)).toEqual([1, 3])
    expect(after[1]).toBe(rows[1])
    expect(after[2]).toEqual({ id_participant: 'c' })
  })

  it.each([
    [[], 'a', true, ['a']],
    [['a'], 'b', true, ['a', 'b']],
    [['a', 'b'], 'c', true, ['a', 'b', 'c']],
    [['a', 'b'], 'a', true, ['a', 'b']],
    [['a', 'b', 'c'], 'b', false, ['a', 'c']],
    [['a'], 'z', false, ['a']],
  ])('selection %j, %s ticked %s', (selection, id, ticked, after) => {
    expect(toggledSelection(selection, id, ticked)).toEqual(after)
  })
})

describe('table look', () => {
  it.each([
    ['tkd-poomsae-single', { shown: true, prefixes: [null] }],
    ['tkd-poomsae-freestyle', { shown: true, prefixes: [null] }],
    ['tkd-poomsae-two', { shown: true, prefixes: ['first', 'second'] }],
    ['tkd-poomsae-battle', { shown: false, prefixes: [] }],
    ['tkd-poomsae-battle-two', { shown: false, prefixes: [] }],
  ])('play column in %s', (mode, column) => {
    expect(playColumn(mode)).toEqual(column)
  })

  it.each([
    [[], 'tkd-poomsae-battle', { begin: false, beginSecond: false, clear: false }],
    [['a'], 'tkd-poomsae-battle', { begin: false, beginSecond: false, clear: true }],
    [['a', 'b'], 'tkd-poomsae-battle', { begin: true, beginSecond: false, clear: true }],
    [['a', 'b'], 'tkd-poomsae-battle-two', { begin: true, beginSecond: true, clear: true }],
    [['a', 'b', 'c'], 'tkd-poomsae-battle-two', { begin: false, beginSecond: false, clear: true }],
  ])('battle buttons for %j in %s', (selection, mode, buttons) => {
    expect(battleButtons(selection, mode)).toEqual(buttons)
  })

  it.each([
    ['a', 0, ['a', 'b'], 'tkd-poomsae-single', 'blue'],
    ['b', 1, ['a', 'b'], 'tkd-poomsae-single', 'red'],
    ['c', 2, ['a', 'b', 'c'], 'tkd-poomsae-battle', 'plain'],
    ['c', 2, ['a', 'b', 'c'], 'tkd-poomsae-single', 'muted'],
    ['d', 3, [], 'tkd-poomsae-single', 'plain'],
    ['d', 0, [], 'tkd-poomsae-battle-two', 'plain'],
    [undefined, 0, [], 'tkd-poomsae-two', 'muted'],
  ] as const)('row %s at %d, selection %j, %s: %s', (id, index, selection, mode, tone) => {
    expect(rowTone(id, index, selection, mode)).toBe(tone)
  })

  it('round lines go by round, with three decimals or nothing', () => {
    const lines = byRound([
      { participant_id: 'a', event_id: 'e', order_round: 3, final_score: 7.0625 },
      { participant_id: 'a', event_id: 'e', order_round: 1, final_score: 1.0005 },
      { participant_id: 'a', event_id: 'e', order_round: 2, final_score: null },
    ]).map(roundLine)
    expect(lines).toEqual(['1 - 1.000', '2 - ', '3 - 7.063'])
  })

  it.each([
    [null, null],
    [undefined, null],
    [0, null],
    [6.5, '6.500'],
  ])('part score %j shows %j', (value, shown) => {
    expect(shownPartScore(value)).toBe(shown)
  })

  it('confirmation texts', () => {
    expect(playTitle('first')).toBe(' Peserta Ini Di Mainkan? FIRST')
    expect(playTitle('second')).toBe(' Peserta Ini Di Mainkan? SECOND')
    expect(playTitle(null)).toBe(' Peserta Ini Di Mainkan? ')
    expect(playText('Ayu')).toBe('Ayu akan di mainkan pada pertandingan ini, apakah anda yakin? ')
    expect(deleteTitle({ participant_id: 'a', event_id: 'e', order_round: 2, final_score: 8.1 })).toBe(
      ' Hapus Nilai Ini? ROUND: 2 - SCORE: 8.100',
    )
  })
})
