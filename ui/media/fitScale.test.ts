import { describe, expect, it } from 'vitest'
import { fitAxis, fitScale, overflows, smallestScale } from './fitScale'

describe('fitScale', () => {
  it.each([
    ['fits as it is', 1, 1],
    ['needs three quarters', 0.75, 0.75],
    ['needs a half', 0.5, 0.5],
    ['fits nowhere', 0, smallestScale],
  ])('%s', (_, needed, expected) => {
    const tried: number[] = []
    const scale = fitScale((s) => {
      tried.push(s)
      return s <= needed
    })
    expect(scale).toBeLessThanOrEqual(Math.max(needed, smallestScale))
    expect(scale).toBeGreaterThan(expected - 0.01)
    expect(tried.length).toBeLessThanOrEqual(9)
  })

  it.each([
    [{ clientWidth: 100, clientHeight: 50, scrollWidth: 100, scrollHeight: 50 }, 'both', false],
    [{ clientWidth: 100, clientHeight: 50, scrollWidth: 101, scrollHeight: 51 }, 'both', false],
    [{ clientWidth: 100, clientHeight: 50, scrollWidth: 140, scrollHeight: 50 }, 'both', true],
    [{ clientWidth: 100, clientHeight: 50, scrollWidth: 100, scrollHeight: 80 }, 'both', true],
    [{ clientWidth: 100, clientHeight: 50, scrollWidth: 140, scrollHeight: 50 }, 'y', false],
    [{ clientWidth: 100, clientHeight: 50, scrollWidth: 100, scrollHeight: 80 }, 'y', true],
    [{ clientWidth: 100, clientHeight: 50, scrollWidth: 100, scrollHeight: 80 }, 'x', false],
    [{ clientWidth: 100, clientHeight: 50, scrollWidth: 140, scrollHeight: 50 }, 'x', true],
  ] as const)('overflows %o on %s: %s', (box, axis, expected) => {
    expect(overflows(box, fitAxis(axis === 'both' ? '' : axis))).toBe(expected)
  })
})
