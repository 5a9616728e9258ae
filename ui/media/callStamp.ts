import { onScopeDispose, watch } from 'vue'
import { activeInCourtPersist, matCallStamp, modeScoring, orderRound, prefixStorage } from '@/data'
import { callKey, matCall, type MatCall } from './matCall'

// One call onto the mat as a window sees it: the console's stamp with the
// rows, poomsae, round and mode. A new stamp (the same rows called again) or
// any change of those is a new call; everything tied to the old one dies
// with it: its timers are cleared and its pending steps see `alive()` false.
export interface CallScope {
  readonly stamp: string
  readonly call: MatCall
  alive(): boolean
  // A step at a wall-clock reading (at once when that has passed).
  at(time: number, step: () => void): void
}

export function readCall(): MatCall {
  return matCall({
    activeInCourtPersist: activeInCourtPersist.value,
    prefixStorage: prefixStorage.value,
    orderRound: orderRound.value,
    modeScoring: modeScoring.value,
  })
}

const identity = () => JSON.stringify([matCallStamp.value ?? '', callKey(readCall())])

function openScope(): CallScope & { end(): void } {
  const timers = new Set<ReturnType<typeof setTimeout>>()
  let alive = true
  return {
    stamp: matCallStamp.value ?? '',
    call: readCall(),
    alive: () => alive,
    at(time, step) {
      const timer = setTimeout(
        () => {
          timers.delete(timer)
          if (alive) step()
        },
        Math.max(0, time - Date.now()),
      )
      timers.add(timer)
    },
    end() {
      alive = false
      for (const timer of timers) clearTimeout(timer)
      timers.clear()
    },
  }
}

// `onCall` runs for the call found at the start and for every new one,
// synchronously, so that nothing of the old call runs after the change.
export function useCallStamp(onCall: (scope: CallScope, previous: MatCall | null) => void): () => CallScope {
  let scope = openScope()
  let seen = identity()
  const stop = watch(
    identity,
    (next) => {
      if (next === seen) return
      seen = next
      const previous = scope.call
      scope.end()
      scope = openScope()
      onCall(scope, previous)
    },
    { flush: 'sync' },
  )
  onScopeDispose(() => {
    stop()
    scope.end()
  })
  onCall(scope, null)
  return () => scope
}
