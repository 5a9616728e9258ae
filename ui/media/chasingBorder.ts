// The idle card's chasing border, drawn as many short pieces instead of one
// clipped layer over the whole card. A clipped full-card layer makes WebKit
// repaint the whole card on every frame, which a software renderer pays for
// at full screen; short pieces that move only while the clip's edge passes
// over them keep every frame's repaint to a few small boxes.
//
// The clip moves around the card in one lap of `lapMs`, as the inset keyframes
// below (fractions of the card's width and height); between them it moves linearly.

export const lapMs = 10000
// A frame that moves the border still costs a repaint of most of the window
// (its moving ends lie on all four sides of the card, and WebKit merges them),
// so it moves 30 times a second rather than on every frame of the display.
// Moving the two layers on alternate frames instead costs more: the logo's
// bounce then joins every one of those frames.
export const drawsPerSecond = 30
// A piece is at most this share of its edge, so that only one edge of the clip is ever over it.
export const piecesPerEdge = 20

export interface Clip {
  left: number
  right: number
  top: number
  bottom: number
}

// [offset, inset top, right, bottom, left], as the lap's clip-path insets.
const insets: [number, number, number, number, number][] = [
  [0, 0, 0, 0.9, 0],
  [0.25, 0, 0.9, 0, 0],
  [0.5, 0.9, 0, 0, 0],
  [0.75, 0, 0, 0, 0.9],
  [1, 0, 0, 0.9, 0],
]

// The visible rectangle at a point of the lap, as fractions: left/top from
// 0, right/bottom up to 1.
export function clipAt(phase: number): Clip {
  const t = ((phase % 1) + 1) % 1
  const i = Math.min(insets.length - 2, Math.floor(t * 4))
  const [a, b] = [insets[i], insets[i + 1]]
  const f = (t - a[0]) / (b[0] - a[0])
  const mix = (k: number) => a[k] + (b[k] - a[k]) * f
  return { top: mix(1), right: 1 - mix(2), bottom: 1 - mix(3), left: mix(4) }
}

export type Edge = 'top' | 'right' | 'bottom' | 'left'
export const edges: Edge[] = ['top', 'right', 'bottom', 'left']

// The part of an edge (from..to, fractions of its length) that the clip lets
// show, or null. A border line lies on the box's outermost row or column:
// it shows while the clip's matching side is at the box's edge.
export function visibleOnEdge(edge: Edge, clip: Clip): [number, number] | null {
  const horizontal = edge === 'top' || edge === 'bottom'
  const atEdge = { top: clip.top <= 0, bottom: clip.bottom >= 1, left: clip.left <= 0, right: clip.right >= 1 }[edge]
  if (!atEdge) return null
  return horizontal ? [clip.left, clip.right] : [clip.top, clip.bottom]
}

// How far a piece's line is shifted along its edge, in lengths of the piece:
// 0 shows all of it, ±1 none; in between, the part the clip shows.
export function pieceShift(range: [number, number] | null, from: number, to: number): number {
  if (!range) return 1
  const [a, b] = range
  if (b <= from || a >= to) return 1
  if (a > from) return (a - from) / (to - from)
  if (b < to) return (b - to) / (to - from)
  return 0
}

// The second layer runs half a lap ahead of the first.
export const layerPhases = [0, 0.5]

export interface Piece {
  key: string
  edge: Edge
  from: number
  to: number
  // Inline styles: the piece's box on its edge, and its line, which spans
  // the piece's whole share of the edge (the first and last reach into the
  // corners, which their boxes leave to the round corner pieces).
  box: Record<string, string>
  line: Record<string, string>
}

export function borderPieces(count = piecesPerEdge): Piece[] {
  return edges.flatMap((edge) =>
    Array.from({ length: count }, (_, index) => {
      const horizontal = edge === 'top' || edge === 'bottom'
      const [start, end, size] = horizontal ? ['left', 'right', 'width'] : ['top', 'bottom', 'height']
      const share = `${100 / count}%`
      const first = index === 0
      const last = index === count - 1
      // Each box reaches a pixel into the next: boxes at fractional pixels
      // would otherwise leave a pixel-wide hole in the line between them.
      const box = {
        [start]: first ? 'var(--radius)' : `${(index * 100) / count}%`,
        [size]: first || last ? `calc(${share} - var(--radius) + 1px)` : `calc(${share} + 1px)`,
      }
      const line: Record<string, string> = {}
      if (first) line[start] = 'calc(-1 * var(--radius))'
      if (last) line[end] = 'calc(-1 * var(--radius))'
      return { key: `${edge}-${index}`, edge, from: index / count, to: (index + 1) / count, box, line }
    }),
  )
}

const round = (v: number) => Math.round(v * 1e4) / 1e4 + 0

export function pieceTransform(piece: Piece, phase: number): string {
  // Rounded far below a pixel, so that a piece that has not moved is not written again.
  const part = pieceShift(visibleOnEdge(piece.edge, clipAt(phase)), piece.from, piece.to)
  // A hidden line goes two lengths away: at one, the box's pixel of overlap
  // with its neighbour would still show a dot of it.
  const shift = part === 1 ? 200 : round(part * 100)
  return piece.edge === 'top' || piece.edge === 'bottom' ? `translateX(${shift}%)` : `translateY(${shift}%)`
}

export type Corner = 'top-left' | 'top-right' | 'bottom-right' | 'bottom-left'
export const corners: Corner[] = ['top-left', 'top-right', 'bottom-right', 'bottom-left']

// A corner's round part is a box of radius × radius; the clip's sides that
// cross it shift a window over it, in px (x, y): 0 shows it all, ±radius none.
export function cornerShift(corner: Corner, clip: Clip, width: number, height: number, radius: number): [number, number] {
  const clamp = (v: number) => Math.min(radius, Math.max(0, v))
  const x = corner.endsWith('left') ? clamp(clip.left * width) : -clamp((1 - clip.right) * width)
  const y = corner.startsWith('top') ? clamp(clip.top * height) : -clamp((1 - clip.bottom) * height)
  // The clip's far sides never come within a band's width of a corner. A
  // corner hidden along one axis is parked hidden along both, so that it
  // stays still while hidden.
  const hidden = Math.abs(x) >= radius || Math.abs(y) >= radius
  const park = (towardsStart: boolean) => (towardsStart ? radius : -radius)
  if (hidden) return [park(corner.endsWith('left')), park(corner.startsWith('top'))]
  return [x + 0, y + 0]
}

export interface BoxSize {
  width: number
  height: number
  radius: number
}

// The window over a corner and the counter-move of the round part inside it,
// so that the round part stays put while the window's edge passes over it.
export function cornerTransforms(corner: Corner, phase: number, { width, height, radius }: BoxSize): [string, string] {
  const [x, y] = cornerShift(corner, clipAt(phase), width, height, radius).map(round)
  return [`translate(${x}px, ${y}px)`, `translate(${-x}px, ${-y}px)`]
}
