import { readonly, ref } from 'vue'

// Values that live in this window only.

export const localIp = ref('')

// Ids ticked for a battle, in ticking order: blue first, then red.
export const battleSelection = ref<string[]>([])

const stopwatchCount = ref(0)
let stopwatchTimer: ReturnType<typeof setInterval> | null = null

// Whole seconds of the running show; changed only through the three functions below.
export const mediaStopwatch = readonly(stopwatchCount)

export function startStopwatch(): void {
  if (stopwatchTimer !== null) return
  stopwatchTimer = setInterval(() => {
    stopwatchCount.value += 1
  }, 1000)
}

export function stopStopwatch(): void {
  if (stopwatchTimer === null) return
  clearInterval(stopwatchTimer)
  stopwatchTimer = null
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
