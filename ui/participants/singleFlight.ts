import { ref, type Ref } from 'vue'

// A button's write, one at a time: a press while it runs starts nothing, and
// `busy` lets the button show that it runs.
export function singleFlight<A extends unknown[]>(
  action: (...args: A) => Promise<void>,
): { busy: Ref<boolean>; run: (...args: A) => Promise<void> } {
  const busy = ref(false)
  async function run(...args: A): Promise<void> {
    if (busy.value) return
    busy.value = true
    try {
      await action(...args)
    } finally {
      busy.value = false
    }
  }
  return { busy, run }
}
