import { onScopeDispose, ref, watch, type Ref, type WatchSource } from 'vue'
import { listScoreDetails, type ScoreDetailEntry } from '@/data'
import { newestPerKey } from '@/boards'

export type StoredDetailsReader = (participantId: string) => Promise<ScoreDetailEntry[]>

// What storage holds for one participant now, every round: never an answer kept
// from earlier, which misses what was stored since.
export async function readStoredDetails(participantId: string): Promise<ScoreDetailEntry[]> {
  const reply = await listScoreDetails(participantId)
  return Array.isArray(reply?.data) ? reply.data : []
}

export { newestPerKey }

// The details a dialog shows: read from storage each time it opens, and again
// while it stays open whenever one of `changes` does (a mark stored and shown, a
// new call). Only the answer of the latest read counts.
export function useStoredDetails(
  participantId: () => string | undefined,
  open: Ref<boolean>,
  changes: WatchSource[],
  read: StoredDetailsReader = readStoredDetails,
): Ref<ScoreDetailEntry[]> {
  const details = ref<ScoreDetailEntry[]>([])
  let latest = 0
  let stopChanges: (() => void) | null = null

  async function load(): Promise<void> {
    const ticket = ++latest
    const id = participantId()
    try {
      const stored = id ? await read(id) : []
      if (ticket === latest) details.value = newestPerKey(stored)
    } catch (error) {
      console.error(error)
    }
  }

  watch(
    open,
    (isOpen) => {
      stopChanges?.()
      stopChanges = null
      // An answer for an earlier opening no longer counts.
      latest += 1
      if (!isOpen) return
      details.value = []
      void load()
      stopChanges = watch(changes, () => void load(), { deep: true })
    },
    { immediate: true },
  )
  onScopeDispose(() => stopChanges?.())
  return details
}
