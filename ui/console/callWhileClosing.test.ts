import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h, nextTick, ref } from 'vue'
import {
  activeInCourtPersist,
  battleSelection,
  beginScoring,
  chooseDataSource,
  classifiedChoice,
  dataMasterStore,
  id_event,
  localIp,
  modeScoring,
  participantApiBase,
  prefixStorage,
  refereeList,
  type ParticipantRow,
} from '@/data'
import { toast } from '@/kit/sonner'
import type { SendWs, SocketStatus } from '@/shell/liveConnection'
import ScoreView from './ScoreView.vue'

// The score page under a live connection the test closes while the store call
// of a play or a battle waits. The connection keeps the window's contract: its
// status as the frame hands it down, and a send that answers whether the text
// went out, which depends on the socket itself (it can be closing before the
// status says so).
class TestConnection {
  readonly statusWs = ref<SocketStatus>('OPEN')
  socketOpen = true
  readonly sent: string[] = []
  readonly sendWs: SendWs = (text) => {
    if (this.statusWs.value !== 'OPEN' || !this.socketOpen) return false
    this.sent.push(text)
    return true
  }
  // The close event ran: the status is CLOSED.
  drop(): void {
    this.socketOpen = false
    this.statusWs.value = 'CLOSED'
  }
  // The socket is closing; its close event has not run yet.
  closing(): void {
    this.socketOpen = false
  }
}

const rows = (): ParticipantRow[] => [
  {
    id_participant: 'p1',
    event_id: 'e1',
    participant_no: '1',
    participant_name: 'Ayu',
    participant_club: 'Garuda',
    participant_class: 'A',
  },
  {
    id_participant: 'p2',
    event_id: 'e1',
    participant_no: '2',
    participant_name: 'Bima',
    participant_club: 'Elang',
    participant_class: 'A',
  },
]

let wrapper: VueWrapper | null = null
let pendingStores: Array<() => void> = []

// Every set-active-in-court request waits until the test lets it answer true.
function companionWithWaitingStores(): void {
  chooseDataSource('companion')
  vi.stubGlobal(
    'fetch',
    vi.fn(async (address: string) => {
      const json = (body: unknown) => new Response(JSON.stringify(body), { headers: { 'Content-Type': 'application/json' } })
      if (address === `${participantApiBase}/set-active-in-court`) {
        return new Promise<Response>((resolve) => pendingStores.push(() => resolve(json({ status: true }))))
      }
      return json({ status: true, data: [] })
    }),
  )
}

function showPage() {
  const connection = new TestConnection()
  const Page = defineComponent(
    () => () => h(ScoreView, { statusWs: connection.statusWs.value, dataWs: null, sendWs: connection.sendWs }),
  )
  const host = document.createElement('div')
  document.body.append(host)
  wrapper = mount(Page, { attachTo: host })
  return { socket: connection }
}

async function press(selector: string): Promise<void> {
  const element = document.body.querySelector<HTMLElement>(selector)
  expect(element, selector).toBeTruthy()
  element!.click()
  await flushPromises()
  await nextTick()
}

async function answerStores(): Promise<void> {
  for (let round = 0; round < 5; round += 1) {
    for (const answer of pendingStores.splice(0)) answer()
    await flushPromises()
  }
}

let success: ReturnType<typeof vi.spyOn>
let info: ReturnType<typeof vi.spyOn>

beforeEach(() => {
  localStorage.clear()
  setActivePinia(createPinia())
  pendingStores = []
  modeScoring.value = 'tkd-poomsae-single'
  beginScoring.value = true
  prefixStorage.value = null
  refereeList.value = []
  activeInCourtPersist.value = []
  battleSelection.value = []
  classifiedChoice.value = 'A'
  id_event.value = ''
  localIp.value = '192.168.1.20'
  dataMasterStore().participants = rows()
  companionWithWaitingStores()
  success = vi.spyOn(toast, 'success').mockImplementation(() => 0)
  info = vi.spyOn(toast, 'info').mockImplementation(() => 0)
  vi.spyOn(console, 'error').mockImplementation(() => {})
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  document.body.innerHTML = ''
  chooseDataSource(null)
  vi.unstubAllGlobals()
  vi.restoreAllMocks()
})

// How the connection goes away while the store call waits: its close event ran
// (the console gives way to the alert and the buttons unmount), or the socket
// is closing and its event has not run yet (the buttons are still there).
const closings = [
  ['closed, the buttons unmounted', (socket: TestConnection) => socket.drop(), false],
  ['closing, its event still to come', (socket: TestConnection) => socket.closing(), true],
] as const

describe('the relay goes away while a call waits for its store write', () => {
  it.each(closings)('play, %s: nothing is sent and the play takes the not-open path', async (_, close, consoleStays) => {
    const { socket } = showPage()
    await flushPromises()
    await press('tr[data-participant="p1"] [data-play="single"]')
    await press('[role="alertdialog"] [data-action="confirm"]')
    expect(pendingStores).toHaveLength(1)

    close(socket)
    await nextTick()
    expect(document.body.querySelector('[data-console]') !== null).toBe(consoleStays)
    await answerStores()

    expect(socket.sent).toEqual([])
    expect(success).not.toHaveBeenCalled()
    expect(info.mock.calls).toEqual([['Peserta berhasil dihentikan']])
    expect(activeInCourtPersist.value).toEqual([])
    // Stored, so the shared rows still follow the call.
    expect(dataMasterStore().participants.map((row) => row.active_in_court)).toEqual([10, null])
    expect(beginScoring.value).toBe(false)
  })

  it.each(closings)('battle, %s: both rows are on the mat, nothing is sent, no toast', async (_, close) => {
    modeScoring.value = 'tkd-poomsae-battle'
    battleSelection.value = ['p2', 'p1']
    const { socket } = showPage()
    await flushPromises()
    await press('[data-action="begin-battle"]')
    await press('[role="alertdialog"] [data-action="confirm"]')
    expect(pendingStores).toHaveLength(1)

    close(socket)
    await answerStores()

    expect(socket.sent).toEqual([])
    expect(success).not.toHaveBeenCalled()
    expect(info).not.toHaveBeenCalled()
    expect(activeInCourtPersist.value.map((row) => row.id_participant)).toEqual(['p2', 'p1'])
  })

  it('a connection that stays open: the start message goes out with the success toast', async () => {
    const { socket } = showPage()
    await flushPromises()
    await press('tr[data-participant="p1"] [data-play="single"]')
    await press('[role="alertdialog"] [data-action="confirm"]')
    await answerStores()
    expect(socket.sent.map((text) => JSON.parse(text).participants[0].id_participant)).toEqual(['p1'])
    expect(success.mock.calls).toEqual([['Peserta berhasil dimunculkan']])
    expect(info).not.toHaveBeenCalled()
    expect(activeInCourtPersist.value.map((row) => row.id_participant)).toEqual(['p1'])
  })
})
