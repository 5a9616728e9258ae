import { describe, expect, it } from 'vitest'
import type { ScoreDetailEntry } from '@/data'
import { detailCell, detailTable } from './detailTable'

const entry = (
  user_id: string,
  label_score: string,
  value_score: number | null,
  extra: Partial<ScoreDetailEntry> = {},
): ScoreDetailEntry => ({
  participant_id: 'p',
  event_id: 'e',
  order_round: 1,
  key_label: label_score,
  user_id,
  label_score,
  value_score,
  type_score: 'final',
  ...extra,
})

const referees = [
  { id: '200000', name: 'Budi' },
  { id: '012345', name: 'Sari' },
  { id: '100000', name: 'Ani' },
]

describe('detailTable', () => {
  it('label columns and referee rows in key order, the total apart', () => {
    const entries = [
      entry('012345', 'Presentation', 6),
      entry('200000', 'Total Score', 13),
      entry('200000', 'Accuracy', 7),
      entry('099999', 'Accuracy', 5),
      entry('100000', '2', 1),
      entry('100000', '10', 1),
      entry('200000', 'Accuracy', 9, { order_round: 2 }),
      entry('300000', 'Other round', 1, { order_round: 2 }),
    ]
    const table = detailTable(entries, 1, referees)
    expect(table.labels).toEqual(['2', '10', 'Presentation', 'Accuracy'])
    expect(table.rows.map((row) => [row.userId, row.name])).toEqual([
      ['100000', 'Ani'],
      ['200000', 'Budi'],
      ['012345', 'Sari'],
      ['099999', '099999'],
    ])
    const budi = table.rows[1]!
    expect(budi.cells.map((cell) => cell.map((one) => one.value_score))).toEqual([[], [], [], [7]])
    expect(budi.total.map((one) => one.value_score)).toEqual([13])
    expect(table.rows[0]!.total).toEqual([])
  })

  it('the first registered referee with the id names the row', () => {
    const table = detailTable([entry('555555', 'Accuracy', 1)], 1, [
      { id: '555555', name: 'First' },
      { id: '555555', name: 'Second' },
    ])
    expect(table.rows[0]!.name).toBe('First')
  })

  it('no entries of the round: no labels and no rows', () => {
    expect(detailTable([entry('100000', 'Accuracy', 1)], 2, referees)).toEqual({ labels: [], rows: [] })
  })

  it('a two-poomsae round gives two values per cell, and the total their mean', () => {
    const entries = [
      entry('100000', 'Accuracy', 3.5, { type_score: 'first' }),
      entry('100000', 'Accuracy', 3.25, { type_score: 'second' }),
      entry('100000', 'Total Score', 8.1, { type_score: 'second' }),
      entry('100000', 'Total Score', 7.9, { type_score: 'first' }),
    ]
    const [row] = detailTable(entries, 1, referees).rows
    expect(detailCell(row!.cells[0]!)).toEqual({ values: ['3.50', '3.25'], average: null })
    expect(detailCell(row!.total, true)).toEqual({ values: ['8.10', '7.90'], average: '8.00' })
  })
})

describe('detailCell', () => {
  it.each([
    ['no entry', [], true, { values: [], average: null }],
    ['one entry, average asked', [entry('1', 'T', 8)], true, { values: ['8.00'], average: null }],
    ['one entry of 0', [entry('1', 'T', 0)], false, { values: ['0.00'], average: null }],
    ['one entry without value', [entry('1', 'T', null)], false, { values: [''], average: null }],
    [
      'two, by round',
      [entry('1', 'T', 2, { order_round: 2 }), entry('1', 'T', 1, { order_round: 1 })],
      false,
      { values: ['1.00', '2.00'], average: null },
    ],
    [
      'two, same round keep their order',
      [entry('1', 'T', 5), entry('1', 'T', 4)],
      true,
      { values: ['5.00', '4.00'], average: '4.50' },
    ],
    ['an absent value counts 0', [entry('1', 'T', 7), entry('1', 'T', null)], true, { values: ['7.00', ''], average: '3.50' }],
    [
      'mean to two decimals',
      [entry('1', 'T', 1), entry('1', 'T', 1), entry('1', 'T', 2.005)],
      true,
      { values: ['1.00', '1.00', '2.00'], average: '1.33' },
    ],
  ])('%s', (_, entries, needAverage, cell) => {
    expect(detailCell(entries, needAverage)).toEqual(cell)
  })
})
