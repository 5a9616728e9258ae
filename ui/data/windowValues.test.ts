import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { formatStopwatch, mediaStopwatch, resetStopwatch, startStopwatch, stopStopwatch } from './windowValues'

describe('mediaStopwatch', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => {
    resetStopwatch()
    vi.restoreAllMocks()
    vi.useRealTimers()
  })

  it('adds one a second however often it is started', () => {
    startStopwatch()
    startStopwatch()
    vi.advanceTimersByTime(3000)
    expect(mediaStopwatch.value).toBe(3)
    expect(vi.getTimerCount()).toBe(1)
  })

  it('stop keeps the count, start goes on from it, reset returns to zero without a timer', () => {
    startStopwatch()
    vi.advanceTimersByTime(2500)
    stopStopwatch()
    vi.advanceTimersByTime(5000)
    expect(mediaStopwatch.value).toBe(2)
    startStopwatch()
    vi.advanceTimersByTime(1000)
    expect(mediaStopwatch.value).toBe(3)
    resetStopwatch()
    vi.advanceTimersByTime(5000)
    expect(mediaStopwatch.value).toBe(0)
    expect(vi.getTimerCount()).toBe(0)
  })

  it('counts the time elapsed on the clock: a stall of the page loses no second', () => {
    // The page stalls: the clock runs on while no timer gets to run.
    let now = 0
    vi.spyOn(performance, 'now').mockImplementation(() => now)
    startStopwatch()
    now = 3500
    expect(mediaStopwatch.value).toBe(0)
    vi.advanceTimersByTime(1000)
    expect(mediaStopwatch.value).toBe(3)
    now = 4000
    vi.advanceTimersByTime(500)
    expect(mediaStopwatch.value).toBe(4)
    // Stopped after a stall, it holds the time elapsed up to the stop.
    now = 9200
    stopStopwatch()
    expect(mediaStopwatch.value).toBe(9)
    expect(vi.getTimerCount()).toBe(0)
  })

  it('shows every second on time when its timer fires a fraction early', () => {
    // A browser's timer: the delay is cut to whole milliseconds, and each
    // reading of the clock comes a little after the one before.
    let now = 0.6
    vi.spyOn(performance, 'now').mockImplementation(() => (now += 0.3))
    const due: { at: number; run: () => void }[] = []
    vi.stubGlobal('setTimeout', (run: () => void, delay: number) => {
      due.push({ at: now + Math.trunc(delay), run })
      return due.length
    })
    vi.stubGlobal('clearTimeout', () => {})
    startStopwatch()
    const zero = now
    const shown: { count: number; at: number }[] = []
    for (let fired = 0; fired < 200; fired++) {
      const next = due.shift()
      if (!next || next.at > zero + 30_500) break
      now = Math.max(now, next.at)
      next.run()
      if (shown.at(-1)?.count !== mediaStopwatch.value) shown.push({ count: mediaStopwatch.value, at: now })
    }
    vi.unstubAllGlobals()
    expect(shown.map((s) => s.count)).toEqual(Array.from({ length: 30 }, (_, i) => i + 1))
    for (const { count, at } of shown) expect(at - (zero + count * 1000)).toBeLessThan(5)
  })

  it('reads 01:01 after 61 seconds', () => {
    startStopwatch()
    vi.advanceTimersByTime(61_000)
    expect(formatStopwatch(mediaStopwatch.value)).toBe('01:01')
  })

  it.each([
    [0, '00:00'],
    [59, '00:59'],
    [600, '10:00'],
    [6000, '100:00'],
  ])('%i seconds read %s', (seconds, text) => {
    expect(formatStopwatch(seconds)).toBe(text)
  })
})
