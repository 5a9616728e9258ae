import { readonly, ref } from 'vue'
import { useDirectDB } from './settings'

// Where this window sends its data calls. The shared `useDirectDB` is
// rewritten by every window that starts (false first, true once its own
// database load succeeds), so following it would let a starting media window
// redirect everyone else's calls to a companion service that may not be there.
// Each window therefore follows what its own start-up opened.

export type DataSource = 'database' | 'companion'

const chosen = ref<DataSource | null>(null)

export const windowDataSource = readonly(chosen)

export function chooseDataSource(source: DataSource | null): void {
  chosen.value = source
}

// Until this window's start-up has chosen, the shared setting stands in
// (this window's own start-up has just written it false at that point).
export function usesLocalDatabase(): boolean {
  return chosen.value === null ? useDirectDB.value : chosen.value === 'database'
}
