import { describe, expect, it } from 'vitest'
import { compareSortValues, countsAsEdit, readsAsNumber } from './gridRules'

describe('countsAsEdit', () => {
  it.each([
    ['changed text', 'Budi', 'Budy', true],
    ['the same text', 'Budi', 'Budi', false],
    ['a number confirmed with its own text', 7, '7', false],
    ['a number confirmed with other text', 7, '8', true],
    ['text cleared', 'A', '', true],
    ['no value, confirmed empty', undefined, '', true],
    ['null, confirmed empty', null, '', true],
    ['no value, given text', undefined, 'B', true],
    ['empty text confirmed empty', '', '', false],
  ])('%s', (_, previous, text, counted) => {
    expect(countsAsEdit(previous, text)).toBe(counted)
  })
})

describe('readsAsNumber', () => {
  it.each([
    ['7', true],
    ['7.5', true],
    [12, true],
    ['', false],
    [' ', false],
    ['A1', false],
    [null, false],
    [undefined, false],
    [Number.NaN, false],
  ])('%j', (value, numeric) => {
    expect(readsAsNumber(value)).toBe(numeric)
  })
})

describe('compareSortValues', () => {
  const sorted = (values: unknown[], numeric: boolean) => [...values].sort((a, b) => compareSortValues(a, b, numeric))

  it('orders numbers by value when numeric', () => {
    expect(sorted(['10', '9', '100', '1.5'], true)).toEqual(['1.5', '9', '10', '100'])
  })

  it('orders the same texts as text otherwise', () => {
    expect(sorted(['10', '9', '100', '1.5'], false)).toEqual(['1.5', '10', '100', '9'])
  })

  it('puts values that are no numbers after the numbers', () => {
    expect(sorted(['B', '2', undefined, '1'], true)).toEqual(['1', '2', 'B', undefined])
  })
})
