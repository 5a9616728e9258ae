// The largest scale, at most 1, at which a screen fits its window. `fitsAt`
// lays the screen out at a scale and says whether nothing overflows; it is
// taken to fit at every scale below one where it fits.

export const smallestScale = 0.2
const steps = 8
const last = 2 ** steps // the grid's point for scale 1

// The scales the search can end on: smallestScale + k * grain, k from 0 to `last`.
const grain = (1 - smallestScale) / last
const scaleAt = (k: number) => (k === last ? 1 : smallestScale + k * grain)
const pointOf = (scale: number) => Math.round((scale - smallestScale) / grain)

const guesses = 4
const gallops = 3

// `previous`, the scale this kind of screen found last: where it is still
// right, two layouts confirm it instead of the whole search's nine.
// `room`, when given, tells of the layout made last by how much its scale
// could grow (above 1) or must shrink (below 1) for the content to fit. A
// screen whose content keeps its size as the scale changes is found in two or
// three layouts that way; where the guesses go wrong, steps doubling from the
// last one find two scales on either side, and a search by halves between
// them finishes. The answer is the same either way: the largest scale of the
// grid at which the screen fits, or the smallest when it fits nowhere.
export function fitScale(fitsAt: (scale: number) => boolean, previous = 1, room?: () => number): number {
  // Known: the screen fits at `low` (none known: -1), not at `high`.
  let low = -1
  let high = last
  let tried = last
  let fitted = false
  const tryAt = (k: number) => {
    tried = k
    fitted = fitsAt(scaleAt(k))
    if (fitted) low = k
    else high = k
    return fitted
  }
  if (previous < 1) {
    const k = Math.min(last - 1, Math.max(0, pointOf(previous)))
    if (tryAt(k) && !tryAt(k + 1)) return scaleAt(k)
  }
  // Known not to fit below a scale that does not: scale 1 needs no try then.
  if (high === last && tryAt(last)) return 1
  for (let i = 0; room && i < guesses && high - low > 1; i++) {
    const wanted = Math.max(0, Math.floor((scaleAt(tried) * room() - smallestScale) / grain + 1e-6))
    // A guess outside what is known contradicts the layouts: leave it.
    if (!(wanted > low && wanted < high)) break
    tryAt(wanted)
  }
  if (room) {
    const down = !fitted
    for (let i = 0, step = 1; i < gallops && high - low > 1; i++, step *= 2) {
      const k = down ? Math.max(low + 1, high - step) : Math.min(high - 1, low + step)
      if (tryAt(k) === down) break
    }
  }
  // The smallest scale is the answer where nothing fits: it needs no try.
  low = Math.max(low, 0)
  while (high - low > 1) tryAt(Math.floor((low + high) / 2))
  return scaleAt(low)
}

export interface Extent {
  clientWidth: number
  clientHeight: number
  scrollWidth: number
  scrollHeight: number
}

export type FitAxis = 'both' | 'x' | 'y'

// Content wider or taller than its box by more than `slack` pixels; `axis`
// "y" for a box that cuts its lines with an ellipsis by design, "x" for one
// that keeps only so many lines. A box that clips hides a pixel of rounding;
// the screen as a whole gets none, or its last line shows cut at the edge.
export function overflows(box: Extent, axis: FitAxis = 'both', slack = 1): boolean {
  const taller = box.scrollHeight > box.clientHeight + slack
  const wider = box.scrollWidth > box.clientWidth + slack
  return axis === 'y' ? taller : axis === 'x' ? wider : taller || wider
}

export function fitAxis(mark: string | undefined): FitAxis {
  return mark === 'x' || mark === 'y' ? mark : 'both'
}

// By how much a box's content would have to shrink to fit it on `axis`
// (below 1), or 1 when it fits: its content keeps its size when the screen
// is laid out at a smaller scale, while the box grows by the inverse.
export function roomIn(box: Extent, axis: FitAxis = 'both'): number {
  const along = (client: number, scroll: number) => (scroll > client && client > 0 ? client / scroll : 1)
  const down = along(box.clientHeight, box.scrollHeight)
  const across = along(box.clientWidth, box.scrollWidth)
  return axis === 'y' ? down : axis === 'x' ? across : Math.min(down, across)
}
