import { shallowRef } from 'vue'
import { invoke } from '@/data'
import { sidebarItems, type SidebarItem } from './routes'

// The item last chosen in this window. It starts at the first item at every
// load and does not follow the hash.
export const activeSidebarItem = shallowRef<SidebarItem>(sidebarItems[0])

export const mediaWindowTitle = 'Tavrel MEDIA'

// One more audience window per call, with the shell's default size and place.
// A refusal (say, two calls within one millisecond give one label) opens
// nothing and is not reported.
export async function openMediaWindow(item: SidebarItem, now: () => number = Date.now): Promise<void> {
  const options = { label: 'tab-' + now(), url: '/' + item.url, title: mediaWindowTitle }
  try {
    await invoke('webview|create_webview_window', { options })
  } catch {
    // Nothing to tell the operator.
  }
}
