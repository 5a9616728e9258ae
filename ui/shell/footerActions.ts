import { nextTick } from 'vue'
import { deleteDatabase, invoke, productPageUrl, resetSettings } from '@/data'
import { reloadPage } from './pageReload'

// " Check Update ": the product page in the default browser; a refusal is not reported.
export async function checkUpdate(): Promise<void> {
  try {
    await invoke('shell|open', { path: productPageUrl })
  } catch {
    // Nothing to tell the operator.
  }
}

// " Clear Data ", with no confirmation: the settings are reset first and stay
// reset when the deletion fails (its warning is in the console). On success the
// reload's start-up creates an empty database.
export async function clearData(): Promise<void> {
  resetSettings()
  // Settings reach storage on the next tick; they must be there before the reload.
  await nextTick()
  if (await deleteDatabase()) reloadPage()
}
