import { describe, expect, it } from 'vitest'
import { pressGate, settleMs } from './pressGate'

describe('pressGate', () => {
  it.each([
    ['one press', [0], [true]],
    ['a double click 250 ms apart', [0, 250], [true, false]],
    ['a double click 200 ms apart, then a press after the pause', [1000, 1200, 1000 + settleMs], [true, false, true]],
    ['presses a second apart', [0, 1000, 2000], [true, true, true]],
    ['a refused press does not push the pause on', [0, 300, 499, 500], [true, false, false, true]],
    ['a triple click', [0, 250, 500, 750], [true, false, true, false]],
  ])('%s', (_, times, taken) => {
    const queue = [...times]
    const gate = pressGate(settleMs, () => queue.shift()!)
    expect(times.map(() => gate.accept())).toEqual(taken)
  })
})
