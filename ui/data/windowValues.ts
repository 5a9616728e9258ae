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
const elapsedSeconds = () => Math.max(0, Math.floor((performance.now() - stopwatchZero) / 1000))

function tick(): void {
  stopwatchCount.value = elapsedSeconds()
  const toNext = 1000 - ((performance.now() - stopwatchZero) % 1000)
  stopwatchTimer = setTimeout(tick, toNext)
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
