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
    ['still fits at the scale found last', 0.5, 0.5],
    ['needs less than before', 0.3, 0.3],
    ['has room again', 0.8, 0.8],
    ['fits as it is again', 1, 1],
  ])('after a change that %s, gives what a fresh search gives', (_, needed, expected) => {
    const fits = (s: number) => s <= needed + 1e-9
    const fresh = fitScale(fits)
    const before = fitScale((s) => s <= 0.5)
    const tried: number[] = []
    const scale = fitScale((s) => {
      tried.push(s)
      return fits(s)
    }, before)
    expect(scale).toBe(fresh)
    expect(scale).toBeGreaterThan(expected - 0.01)
    if (needed === 0.5) expect(tried.length).toBe(2)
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
