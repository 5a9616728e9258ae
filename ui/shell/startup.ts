import { onBeforeUnmount, onMounted, ref, type Ref } from 'vue'
import { hostAddressReply, initDatabase, livenessReply, localIp, useDirectDB } from '@/data'
import { appStore } from './appStore'
import { markStartup } from './startupMarks'

// What the start-up found; its `status` alone decides between the main view
// and the opening screen.
export interface StartupRecord {
  status: boolean
}

export const fallbackAddress = '127.0.0.1'

// The LAN address, from the host when this window has its own database,
// otherwise from the companion service. A reply of null or false leaves
// localIp untouched; a reply without an address means loopback.
export async function hostAddressStep(): Promise<void> {
  const reply = await hostAddressReply()
  if (!reply) return
  const ip = (reply as { ip?: unknown }).ip
  localIp.value = typeof ip === 'string' ? ip : fallbackAddress
}

// The database needs no check; the companion service must say it is alive.
export async function livenessStep(): Promise<StartupRecord> {
  const reply = await livenessReply()
  return { status: (reply as { status?: unknown } | null)?.status === true }
}

// Each step waits for the one before; a step that throws stops the start-up.
export async function runStartup(): Promise<StartupRecord> {
  await initDatabase()
  markStartup('database')
  await hostAddressStep()
  markStartup('address')
  const record = await livenessStep()
  markStartup('ready')
  return record
}

// Called from App's setup. Until the steps have finished, and for good
// when one of them fails, StartupStatus stays null and the opening screen shows.
export function useStartup(target: Window = window): { StartupStatus: Ref<StartupRecord | null> } {
  const StartupStatus = ref<StartupRecord | null>(null)

  // Shared by every window: the others fall back to the companion service
  // until this window's database load writes true again.
  useDirectDB.value = false

  const store = appStore()
  const onHashChange = () => {
    store.currentPath = target.location.hash
  }
  const onUnload = (event: Event) => console.log(event)
  target.addEventListener('hashchange', onHashChange)
  target.addEventListener('unload', onUnload)

  onMounted(async () => {
    try {
      StartupStatus.value = await runStartup()
    } catch (error) {
      console.error(error)
    }
  })
  onBeforeUnmount(() => {
    target.removeEventListener('hashchange', onHashChange)
    target.removeEventListener('unload', onUnload)
  })

  return { StartupStatus }
}
