import { onScopeDispose, ref, watch, type Ref, type WatchSource } from 'vue'
import { listScoreDetails, type ScoreDetailEntry } from '@/data'

export type StoredDetailsReader = (participantId: string) => Promise<ScoreDetailEntry[]>

// What storage holds for one participant now, every round: never an answer kept
// from earlier, which misses what was stored since.
export async function readStoredDetails(participantId: string): Promise<ScoreDetailEntry[]> {
  const reply = await listScoreDetails(participantId)
  return Array.isArray(reply?.data) ? reply.data : []
}

// Storage keeps one mark per participant, round, item, referee and poomsae; the
// event is the window's own, so it is left out.
function keyOf(entry: ScoreDetailEntry): string {
  const poomsae =
    entry.type_score === undefined || entry.type_score === null || entry.type_score === '' ? 'final' : entry.type_score
  return JSON.stringify([entry.participant_id, Number(entry.order_round), entry.key_label, entry.user_id, poomsae])
}

// One entry per key: the value of the last one given, at the place of the first,
// so that a corrected mark neither doubles nor moves its column.
export function newestPerKey(entries: readonly ScoreDetailEntry[]): ScoreDetailEntry[] {
  const byKey = new Map<string, ScoreDetailEntry>()
  for (const entry of entries) byKey.set(keyOf(entry), entry)
  return [...byKey.values()]
}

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
