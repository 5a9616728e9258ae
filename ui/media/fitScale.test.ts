import { describe, expect, it } from 'vitest'
import { fitAxis, fitScale, overflows, roomIn, smallestScale } from './fitScale'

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

  // A screen that needs `needed`: `room` as the layout made last tells it, well or badly.
  it.each([
    ['scales with its content', (s: number, needed: number) => needed / s, 3],
    ['is a little above the truth', (s: number, needed: number) => (needed + 0.004) / s, 6],
    ['is a little below the truth', (s: number, needed: number) => (needed - 0.004) / s, 6],
    ['tells nothing useful', () => 1, 13],
    ['tells nonsense', () => Number.NaN, 13],
    ['tells far too much', () => 1e9, 13],
  ])('with a room that %s, gives what a search by halves gives', (_, roomAt, most) => {
    for (const needed of [0.9, 0.61, 0.333, 0.2 + 1e-6, 0.05]) {
      const fits = (s: number) => s <= needed + 1e-9
      const fresh = fitScale(fits)
      const tried: number[] = []
      const scale = fitScale(
        (s) => {
          tried.push(s)
          return fits(s)
        },
        1,
        () => roomAt(tried.at(-1)!, needed),
      )
      expect(scale, `needed ${needed}`).toBe(fresh)
      expect(tried.length, `needed ${needed}`).toBeLessThanOrEqual(most)
    }
  })

  it('after another screen, starts from that scale and guesses from there', () => {
    const needed = 0.61
    const tried: number[] = []
    const before = fitScale((s) => s <= 0.8)
    const scale = fitScale(
      (s) => {
        tried.push(s)
        return s <= needed
      },
      before,
      () => needed / tried.at(-1)!,
    )
    expect(scale).toBe(fitScale((s) => s <= needed))
    // The old scale, then the guess and the one above it; scale 1 needs no try.
    expect(tried.length).toBe(3)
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

  it.each([
    [{ clientWidth: 100, clientHeight: 50, scrollWidth: 100, scrollHeight: 50 }, false],
    [{ clientWidth: 100, clientHeight: 50, scrollWidth: 100, scrollHeight: 51 }, true],
    [{ clientWidth: 100, clientHeight: 50, scrollWidth: 101, scrollHeight: 50 }, true],
  ] as const)('without slack, overflows %o: %s', (box, expected) => {
    expect(overflows(box, 'both', 0)).toBe(expected)
  })

  it.each([
    [{ clientWidth: 100, clientHeight: 50, scrollWidth: 100, scrollHeight: 50 }, 'both', 1],
    [{ clientWidth: 100, clientHeight: 50, scrollWidth: 200, scrollHeight: 50 }, 'both', 0.5],
    [{ clientWidth: 100, clientHeight: 50, scrollWidth: 125, scrollHeight: 100 }, 'both', 0.5],
    [{ clientWidth: 100, clientHeight: 50, scrollWidth: 125, scrollHeight: 100 }, 'x', 0.8],
    [{ clientWidth: 100, clientHeight: 50, scrollWidth: 125, scrollHeight: 100 }, 'y', 0.5],
    [{ clientWidth: 0, clientHeight: 0, scrollWidth: 10, scrollHeight: 10 }, 'both', 1],
  ] as const)('room in %o on %s: %s', (box, axis, expected) => {
    expect(roomIn(box, fitAxis(axis === 'both' ? '' : axis))).toBe(expected)
  })
})
