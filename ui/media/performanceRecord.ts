import { onScopeDispose, shallowRef, watch, type Ref } from 'vue'
import { storedRef } from '@/data'
import { mergePerformances, type Performance } from './performance'

export const performancesKey = 'matPerformances'

// The performances as every window knows them, shared through local storage.
// Each window writes what it learns merged with what the others wrote, so two
// windows counting the same marks at once never undo each other, and a window
// opened late reads who has sent and what was stored.
export interface PerformanceRecord {
  list: Readonly<Ref<readonly Performance[]>>
  update(change: (list: readonly Performance[]) => Performance[]): void
}

const same = (a: readonly Performance[], b: readonly Performance[]) => JSON.stringify(a) === JSON.stringify(b)

export function usePerformanceRecord(): PerformanceRecord {
  const shared = storedRef<Performance[]>(performancesKey, [])
  const list = shallowRef<readonly Performance[]>(mergePerformances([], shared.value ?? []))
  // Another window's text: merged with ours, and ours written back when it adds to theirs.
  const stop = watch(
    shared,
    (theirs) => {
      const merged = mergePerformances(list.value, theirs ?? [])
      if (!same(merged, list.value)) list.value = merged
      if (!same(merged, theirs ?? [])) shared.value = merged
    },
    { flush: 'sync' },
  )
  onScopeDispose(stop)
  return {
    list,
    update(change) {
      const next = mergePerformances(change(mergePerformances(list.value, shared.value ?? [])), [])
      if (same(next, list.value)) return
      list.value = next
      shared.value = next
    },
  }
}
