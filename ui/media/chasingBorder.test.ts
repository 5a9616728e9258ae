import { describe, expect, it } from 'vitest'
import {
  borderPieces,
  clipAt,
  cornerShift,
  edges,
  layerPhases,
  pieceShift,
  pieceTransform,
  visibleOnEdge,
  type Clip,
  type Corner,
} from './chasingBorder'

// inset(top right bottom left) as the visible rectangle.
const inset = (top: number, right: number, bottom: number, left: number): Clip => ({
  top,
  right: 1 - right,
  bottom: 1 - bottom,
  left,
})

function close(actual: Clip, expected: Clip) {
  for (const k of Object.keys(expected) as (keyof Clip)[]) expect(actual[k], k).toBeCloseTo(expected[k], 9)
}

describe('the clip over a lap', () => {
  it.each([
    ['start: the top band', 0, inset(0, 0, 0.9, 0)],
    ['an eighth: halfway from top to left band', 0.125, inset(0, 0.45, 0.45, 0)],
    ['a quarter: the left band', 0.25, inset(0, 0.9, 0, 0)],
    ['half: the bottom band', 0.5, inset(0.9, 0, 0, 0)],
    ['three quarters: the right band', 0.75, inset(0, 0, 0, 0.9)],
    ['seven eighths: halfway back to the top', 0.875, inset(0, 0, 0.45, 0.45)],
    ['the next lap starts over', 1, inset(0, 0, 0.9, 0)],
    ['a second lap is the first', 2.25, inset(0, 0.9, 0, 0)],
  ])('%s', (_, phase, expected) => close(clipAt(phase), expected))

  it('runs the second layer half a lap ahead', () => {
    expect(layerPhases).toEqual([0, 0.5])
  })
})

// What the pieces of one edge show together, as sorted, merged ranges.
function shownOnEdge(edge: (typeof edges)[number], phase: number): [number, number][] {
  const ranges: [number, number][] = []
  for (const piece of borderPieces().filter((p) => p.edge === edge)) {
    const length = piece.to - piece.from
    const shift = pieceShift(visibleOnEdge(edge, clipAt(phase)), piece.from, piece.to) * length
    const [a, b] = [Math.max(piece.from, piece.from + shift), Math.min(piece.to, piece.to + shift)]
    if (b - a > 1e-9) ranges.push([a, b])
  }
  const merged: [number, number][] = []
  for (const r of ranges.sort((x, y) => x[0] - y[0])) {
    const last = merged[merged.length - 1]
    if (last && r[0] <= last[1] + 1e-9) last[1] = Math.max(last[1], r[1])
    else merged.push([...r])
  }
  return merged
}

describe('the border pieces', () => {
  const phases = Array.from({ length: 400 }, (_, i) => i / 400 + 0.0013)

  it('show together exactly the part of each edge that the clip lets through', () => {
    for (const phase of phases)
      for (const edge of edges) {
        const range = visibleOnEdge(edge, clipAt(phase))
        const shown = shownOnEdge(edge, phase)
        if (!range) expect(shown, `${edge} at ${phase}`).toEqual([])
        else {
          expect(shown, `${edge} at ${phase}`).toHaveLength(1)
          expect(shown[0][0]).toBeCloseTo(range[0], 9)
          expect(shown[0][1]).toBeCloseTo(range[1], 9)
        }
      }
  })

  it.each([
    ['top, whole at the start', 0, 'top', [[0, 1]]],
    ['left, only its top band at the start', 0, 'left', [[0, 0.1]]],
    ['right, its top band at the start', 0, 'right', [[0, 0.1]]],
    ['bottom, hidden at the start', 0, 'bottom', []],
    ['left, whole at a quarter', 0.25, 'left', [[0, 1]]],
    ['top, hidden just after a quarter', 0.2501, 'top', []],
    ['bottom, growing from the left', 0.375, 'bottom', [[0, 0.55]]],
  ] as const)('%s', (_, phase, edge, expected) => {
    const shown = shownOnEdge(edge, phase)
    expect(shown).toHaveLength(expected.length)
    shown.forEach((r, i) => {
      expect(r[0]).toBeCloseTo(expected[i][0], 6)
      expect(r[1]).toBeCloseTo(expected[i][1], 6)
    })
  })

  // What keeps every frame cheap: only the pieces under a moving side of the clip change.
  it('change only where a side of the clip passes: two pieces in most frames, never more than five', () => {
    const pieces = borderPieces()
    const frames = Array.from({ length: 601 }, (_, i) => i / 600)
    const changed = frames
      .slice(1)
      .map((phase, i) => pieces.filter((p) => pieceTransform(p, phase) !== pieceTransform(p, frames[i])).length)
      .sort((x, y) => x - y)
    expect(changed[changed.length - 1]).toBeLessThanOrEqual(5)
    expect(changed[Math.floor(changed.length / 2)]).toBe(2)
  })

  // Each box overlaps the next by a pixel, so no hole opens between them.
  it('leave the round corners to the corner pieces and overlap their neighbours', () => {
    const top = borderPieces().filter((p) => p.edge === 'top')
    expect(top[0].box).toEqual({ left: 'var(--radius)', width: 'calc(5% - var(--radius) + 1px)' })
    expect(top[0].line).toEqual({ left: 'calc(-1 * var(--radius))' })
    expect(top[7].box).toEqual({ left: '35%', width: 'calc(5% + 1px)' })
    expect(top[19].line).toEqual({ right: 'calc(-1 * var(--radius))' })
    expect(borderPieces().find((p) => p.key === 'left-0')?.box).toEqual({
      top: 'var(--radius)',
      height: 'calc(5% - var(--radius) + 1px)',
    })
  })
})

describe('the round corners', () => {
  const size = { width: 1000, height: 500, radius: 10 }
  const shift = (corner: Corner, clip: Clip) => cornerShift(corner, clip, size.width, size.height, size.radius)

  it.each([
    ['top left, all of it with the top band', 'top-left', inset(0, 0, 0.9, 0), [0, 0]],
    ['top right, all of it with the top band', 'top-right', inset(0, 0, 0.9, 0), [0, 0]],
    ['bottom left, hidden with the top band', 'bottom-left', inset(0, 0, 0.9, 0), [10, -10]],
    ['top left, half of it while the left side of the clip comes in', 'top-left', inset(0, 0, 0, 0.005), [5, 0]],
    ['top left, gone once the top side of the clip is past it', 'top-left', inset(0.03, 0, 0, 0), [10, 10]],
    ['top left, a fifth cut by the top side', 'top-left', inset(0.004, 0, 0, 0), [0, 2]],
    ['bottom right, cut from the right', 'bottom-right', inset(0.9, 0.003, 0, 0), [-3, 0]],
    ['bottom right, all of it with the bottom band', 'bottom-right', inset(0.9, 0, 0, 0), [0, 0]],
  ] as const)('%s', (_, corner, clip, expected) => {
    const [x, y] = shift(corner, clip)
    expect(x).toBeCloseTo(expected[0], 9)
    expect(y).toBeCloseTo(expected[1], 9)
  })
})
