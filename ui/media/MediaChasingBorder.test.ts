import { mount } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import MediaChasingBorder from './MediaChasingBorder.vue'
import { borderPieces, drawsPerSecond, lapMs, pieceTransform } from './chasingBorder'

let frames: FrameRequestCallback[]

beforeEach(() => {
  frames = []
  vi.spyOn(performance, 'now').mockReturnValue(0)
  vi.stubGlobal('requestAnimationFrame', (cb: FrameRequestCallback) => frames.push(cb))
  vi.stubGlobal('cancelAnimationFrame', vi.fn())
})
afterEach(() => {
  vi.unstubAllGlobals()
  vi.restoreAllMocks()
})

// Draws the frame at `ms` into the lap and answers each layer's pieces of an edge.
function drawAt(ms: number) {
  const next = frames.pop()!
  next(ms)
}

describe('MediaChasingBorder', () => {
  it('draws two layers, half a lap apart, from the clock of the page', () => {
    const wrapper = mount(MediaChasingBorder)
    const layers = wrapper.findAll('[data-part=chasing-layer]')
    expect(layers).toHaveLength(2)
    expect(wrapper.attributes('aria-hidden')).toBe('true')
    const shifts = (layer: number, edge: string) =>
      layers[layer].findAll(`.media-chase-piece.${edge} [data-piece]`).map((p) => (p.element as HTMLElement).style.transform)

    // A quarter lap in: the first layer shows its left band, the second its right band.
    drawAt(2500)
    expect(new Set(shifts(0, 'left'))).toEqual(new Set(['translateY(0%)']))
    expect(shifts(0, 'top').slice(0, 2)).toEqual(['translateX(0%)', 'translateX(0%)'])
    expect(new Set(shifts(0, 'top').slice(2))).toEqual(new Set(['translateX(200%)']))
    expect(new Set(shifts(0, 'right'))).toEqual(new Set(['translateY(200%)']))
    expect(new Set(shifts(1, 'right'))).toEqual(new Set(['translateY(0%)']))
    expect(new Set(shifts(1, 'left'))).toEqual(new Set(['translateY(200%)']))

    // Half a lap in, the layers have swapped places.
    drawAt(5000 + 2500)
    expect(new Set(shifts(0, 'right'))).toEqual(new Set(['translateY(0%)']))
    expect(new Set(shifts(1, 'left'))).toEqual(new Set(['translateY(0%)']))
    expect(frames).toHaveLength(1)
    wrapper.unmount()
    expect(cancelAnimationFrame).toHaveBeenCalled()
  })

  it('moves at a fixed rate, each move drawn at its step of the clock', () => {
    const wrapper = mount(MediaChasingBorder)
    const [first, second] = wrapper.findAll('[data-part=chasing-layer]')
    const lines = (layer: typeof first) => layer.findAll('[data-piece]').map((p) => (p.element as HTMLElement).style.transform)
    const at = (ms: number) => borderPieces().map((p) => pieceTransform(p, ms / lapMs))
    const step = 1000 / drawsPerSecond
    const quarter = lapMs / 4 // a step starts there

    // Late in a step, the border shows the step's start, not the frame's time.
    drawAt(quarter - 10)
    const drawn = lines(first)
    expect(drawn).toEqual(at(quarter - step))
    expect(drawn).not.toEqual(at(quarter - 10))
    expect(lines(second)).toEqual(at(quarter - step + lapMs / 2))
    // A second frame in the same step leaves it; the next step moves both layers.
    drawAt(quarter - 1)
    expect(lines(first)).toEqual(drawn)
    drawAt(quarter)
    expect(lines(first)).toEqual(at(quarter))
    expect(lines(second)).toEqual(at(quarter + lapMs / 2))
    wrapper.unmount()
  })

  it('has four round corners in each layer', () => {
    const wrapper = mount(MediaChasingBorder)
    for (const layer of wrapper.findAll('[data-part=chasing-layer]'))
      expect(layer.findAll('.media-chase-corner').map((c) => c.classes().find((k) => k !== 'media-chase-corner'))).toEqual([
        'top-left',
        'top-right',
        'bottom-right',
        'bottom-left',
      ])
  })
})
