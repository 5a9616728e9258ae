import { describe, expect, it } from 'vitest'
import { frameSteps, stepAt, stepStart } from './frameSteps'
import { lapMs } from './chasingBorder'

// Frame times as a page gets them: a steady display, or a busy page that drops frames unevenly.
const display = (start: number, hz: number, ms: number) =>
  Array.from({ length: Math.floor((ms * hz) / 1000) + 1 }, (_, i) => start + (i * 1000) / hz)
const busy = (start: number, ms: number) => {
  const times: number[] = []
  for (let t = start, i = 0; t <= start + ms; t += [16.7, 27.1, 41.9, 16.6, 33.3][i++ % 5]) times.push(t)
  return times
}
const drawn = (start: number, fps: number, times: number[]) => {
  const next = frameSteps(start, fps)
  return times.map((t) => [t, next(t)] as const).filter((d): d is readonly [number, number] => d[1] !== null)
}

describe('frame steps', () => {
  it.each([
    ['the start is step 0', 1000, 30, 0],
    ['just before the first step ends', 1033.3, 30, 0],
    ['the first step ends after a thirtieth of a second', 1033.34, 30, 1],
    ['one second is thirty steps', 2000, 30, 30],
    ['one second is twenty steps at 20', 2000, 20, 20],
    ['before the start counts back', 990, 30, -1],
  ])('%s', (_, now, fps, step) => expect(stepAt(now, 1000, fps)).toBe(step))

  it.each([20, 24, 30])('puts every step start in its own step at %i a second', (fps) => {
    for (let k = 0; k < 20000; k++) expect(stepAt(stepStart(k, 1234.5, fps), 1234.5, fps)).toBe(k)
  })

  it.each([
    ['a 60 Hz display at 30', 30, display(500, 60, 3 * lapMs)],
    ['a 60 Hz display at 20', 20, display(500, 60, 3 * lapMs)],
    ['a 144 Hz display at 30', 30, display(500, 144, 3 * lapMs)],
    ['a busy page at 30', 30, busy(500, 3 * lapMs)],
  ])('on %s: draws at step times only, never ahead of the clock nor a step behind it', (_, fps, times) => {
    const frames = drawn(500, fps, times)
    const step = 1000 / fps
    for (const [now, at] of frames) {
      expect(at).toBeLessThanOrEqual(now)
      expect(now - at).toBeLessThan(step)
      expect(Number.isInteger(stepAt(at, 500, fps))).toBe(true)
      expect(Math.abs(stepAt(at, 500, fps) * step - (at - 500))).toBeLessThan(1e-6)
    }
    // Once per step, no step twice.
    const steps = frames.map(([, at]) => stepAt(at, 500, fps))
    expect(new Set(steps).size).toBe(steps.length)
  })

  // Phases of the lap drawn in each of three laps, as step counts into the lap.
  const lapSteps = (fps: number, times: number[]) =>
    [0, 1, 2].map((lap) =>
      drawn(0, fps, times)
        .map(([, at]) => (at - lap * lapMs) / (1000 / fps))
        .filter((k) => k > -1e-6 && k < (lapMs * fps) / 1000 - 1e-6),
    )

  it.each([
    ['60 Hz at 30', 30, 60],
    ['60 Hz at 20', 20, 60],
    ['144 Hz at 30', 30, 144],
  ])('keeps the lap on a steady %s: every step of every lap, at the same points of it', (_, fps, hz) => {
    const laps = lapSteps(fps, display(0, hz, 3 * lapMs))
    const every = Array.from({ length: (lapMs * fps) / 1000 }, (_, k) => k)
    for (const lap of laps) {
      expect(lap).toHaveLength(every.length)
      lap.forEach((k, i) => expect(k).toBeCloseTo(every[i], 6))
    }
  })

  it('keeps the lap on a busy page: what it draws still falls on the steps of the lap', () => {
    for (const lap of lapSteps(30, busy(0, 3 * lapMs))) {
      expect(lap.length).toBeGreaterThan(200)
      for (const k of lap) expect(k).toBeCloseTo(Math.round(k), 6)
    }
  })

  it('draws once per step however often the frame comes, and again in the next step', () => {
    const next = frameSteps(100, 30)
    expect(next(100)).toBe(100)
    expect(next(110)).toBeNull()
    expect(next(133)).toBeNull()
    expect(next(134)).toBeCloseTo(100 + 1000 / 30, 9)
    // A frame that comes late skips the steps it missed and draws the one it is in.
    expect(next(250)).toBeCloseTo(100 + 4 * (1000 / 30), 9)
  })
})
