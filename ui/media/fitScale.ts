// The largest scale, at most 1, at which a screen fits its window. `fitsAt`
// lays the screen out at a scale and says whether nothing overflows; it is
// taken to fit at every scale below one where it fits.

export const smallestScale = 0.2
const steps = 8

// Apart the scales the search can end on.
const grain = (1 - smallestScale) / 2 ** steps

// `previous`, the scale found last: a text change on a scaled screen (every
// tick of the running time, every mark) usually leaves it right, which two
// layouts confirm instead of the whole search's nine.
export function fitScale(fitsAt: (scale: number) => boolean, previous = 1): number {
  if (previous < 1 && fitsAt(previous) && !fitsAt(Math.min(1, previous + grain))) return previous
  if (fitsAt(1)) return 1
  let low = smallestScale
  let high = 1
  for (let i = 0; i < steps; i++) {
    const middle = (low + high) / 2
    if (fitsAt(middle)) low = middle
    else high = middle
  }
  return low
}

export interface Extent {
  clientWidth: number
  clientHeight: number
  scrollWidth: number
  scrollHeight: number
}

export type FitAxis = 'both' | 'x' | 'y'

// Content wider or taller than its box, to the pixel; `axis` "y" for a box
// that cuts its lines with an ellipsis by design, "x" for one that keeps only
// so many lines.
export function overflows(box: Extent, axis: FitAxis = 'both'): boolean {
  const taller = box.scrollHeight > box.clientHeight + 1
  const wider = box.scrollWidth > box.clientWidth + 1
  return axis === 'y' ? taller : axis === 'x' ? wider : taller || wider
}

export function fitAxis(mark: string | undefined): FitAxis {
  return mark === 'x' || mark === 'y' ? mark : 'both'
}
