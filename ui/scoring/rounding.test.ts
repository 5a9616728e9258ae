import { describe, expect, it } from 'vitest'
import { formatMark, formatResult, round3, toFixedExact } from './rounding'

describe('fixed decimals from the exact double', () => {
  it.each([
    // Exact halves go away from zero, on both sides.
    [7.0625, 3, '7.063'],
    [-7.0625, 3, '-7.063'],
    [0.125, 2, '0.13'],
    [-0.125, 2, '-0.13'],
    [2.5, 0, '3'],
    [-2.5, 0, '-3'],
    // Doubles just below the half round down, whatever the decimal literal suggests.
    [1.0005, 3, '1.000'],
    [-1.0005, 3, '-1.000'],
    [1.005, 2, '1.00'],
    [2.675, 2, '2.67'],
    [-2.675, 2, '-2.67'],
    // Doubles just above the half round up.
    [8.345, 2, '8.35'],
    [1.0015, 3, '1.002'],
    // Sums that miss their decimal by an ulp.
    [0.1 + 0.2, 3, '0.300'],
    [20.499999999999996, 3, '20.500'],
    [6.733333333333333, 3, '6.733'],
    [2.6333333333333333, 2, '2.63'],
    // Whole numbers, zero, tiny and large values.
    [0, 3, '0.000'],
    [-0, 3, '0.000'],
    [-0.0004, 3, '0.000'],
    [-0.0005, 3, '-0.001'],
    [5e-324, 3, '0.000'],
    [7, 2, '7.00'],
    [-0.3, 2, '-0.30'],
    [123456789.5, 0, '123456790'],
    [1e21, 1, '1000000000000000000000.0'],
  ])('%s with %i decimals is %s', (value, digits, text) => {
    expect(toFixedExact(value, digits)).toBe(text)
  })

  it('matches the platform on random doubles of every magnitude and sign', () => {
    // The platform's fixed notation also rounds the exact value, ties up in
    // magnitude, below 1e21: an independent reference.
    let seed = 12345
    const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648
    for (let i = 0; i < 20000; i++) {
      const value = (next() - 0.5) * 10 ** Math.floor(next() * 12 - 4)
      const digits = Math.floor(next() * 5)
      const expected = value.toFixed(digits).replace(/^-(0\.?0*)$/, '$1')
      expect(toFixedExact(value, digits), `${value} to ${digits}`).toBe(expected)
    }
  })

  it('leaves non-finite values as their name', () => {
    expect([NaN, Infinity, -Infinity].map((value) => toFixedExact(value, 3))).toEqual(['NaN', 'Infinity', '-Infinity'])
  })
})

describe('shown marks and results', () => {
  it.each([
    [0, '-', '-'],
    [null, '-', '-'],
    [undefined, '-', '-'],
    ['', '-', '-'],
    [NaN, '-', '-'],
    [7.5, '7.50', '7.500'],
    [6.733333333333333, '6.73', '6.733'],
    [7.0625, '7.06', '7.063'],
    [-0.3, '-0.30', '-0.300'],
    ['8.1', '8.10', '8.100'],
  ])('%s shows as mark %s and result %s', (value, mark, result) => {
    expect(formatMark(value)).toBe(mark)
    expect(formatResult(value)).toBe(result)
  })
})

describe('stored rounding', () => {
  it.each([
    [7.0625, 7.063],
    [-7.0625, -7.063],
    [1.0005, 1],
    [-1.0005, -1],
    [6.733333333333333, 6.733],
    [0, 0],
    [(7.063 + 7.1) / 2, 7.082],
  ])('%s is stored as %s', (value, stored) => {
    expect(round3(value)).toBe(stored)
  })
})
