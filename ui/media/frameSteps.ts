// A fixed drawing rate for a loop driven by requestAnimationFrame. Without a
// GPU, every frame that moves the idle card's border costs a repaint of most
// of the window, whatever rate the display runs at; drawing on a fixed rate
// caps that cost. Each drawn frame is drawn at its step's own time, counted
// from the loop's start, so that what is drawn from the clock keeps its
// period and phase whichever frames the page is given.

// The index of the step that `now` falls in, `fps` steps a second from `start`.
// A step's own start time, worked out in floating point, may come out a hair
// short of it: a millionth of a step's slack keeps it in its step.
export function stepAt(now: number, start: number, fps: number): number {
  return Math.floor(((now - start) * fps) / 1000 + 1e-6)
}

// The time at which a step begins.
export function stepStart(step: number, start: number, fps: number): number {
  return start + (step * 1000) / fps
}

// Answers, for each frame's time, the time to draw at, or null while the
// frame falls in the step already drawn. A clock that goes back (it should
// not) draws again rather than stalling.
export function frameSteps(start: number, fps: number): (now: number) => number | null {
  let last: number | null = null
  return (now) => {
    const step = stepAt(now, start, fps)
    if (step === last) return null
    last = step
    return stepStart(step, start, fps)
  }
}
