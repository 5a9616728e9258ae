import { readonly, ref } from 'vue'

// Values that live in this window only.

export const localIp = ref('')

// Ids ticked for a battle, in ticking order: blue first, then red.
export const battleSelection = ref<string[]>([])

const stopwatchCount = ref(0)
let stopwatchTimer: ReturnType<typeof setTimeout> | null = null
// Clock reading at which the count was 0, while the stopwatch runs.
let stopwatchZero = 0

// Whole seconds of the running show; changed only through the three functions below.
export const mediaStopwatch = readonly(stopwatchCount)

// The count is the time elapsed on the monotonic clock, not a tally of ticks:
// a late tick (a long task, a busy machine) loses no second, it only shows late.
const elapsedMs = () => Math.max(0, performance.now() - stopwatchZero)
const elapsedSeconds = () => Math.floor(elapsedMs() / 1000)

// The count and the wait for the next second come from one reading of the
// clock. A timer takes whole milliseconds and can fire a fraction early: the
// tick then still shows the old second, and the wait, rounded up, brings it
// back just after the new one instead of a second later.
function tick(): void {
  const elapsed = elapsedMs()
  stopwatchCount.value = Math.floor(elapsed / 1000)
  stopwatchTimer = setTimeout(tick, Math.ceil(1000 - (elapsed % 1000)))
}

export function startStopwatch(): void {
  if (stopwatchTimer !== null) return
  // Goes on from the count it stopped at.
  stopwatchZero = performance.now() - stopwatchCount.value * 1000
  stopwatchTimer = setTimeout(tick, 1000)
}

export function stopStopwatch(): void {
  if (stopwatchTimer === null) return
  clearTimeout(stopwatchTimer)
  stopwatchTimer = null
  stopwatchCount.value = elapsedSeconds()
}

export function resetStopwatch(): void {
  stopStopwatch()
  stopwatchCount.value = 0
}

// Minutes are not capped: 6000 s reads 100:00.
export function formatStopwatch(seconds: number): string {
  const minutes = Math.floor(seconds / 60)
  const rest = seconds % 60
  return `${String(minutes).padStart(2, '0')}:${String(rest).padStart(2, '0')}`
}
