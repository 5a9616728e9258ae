import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { id_event, initDatabase, modeScoring, orderRound, sideBarOpen, useDirectDB } from '@/data'
import { FakeHost, sqliteAvailable } from '@/data/testing/fakeHost'
import { toast } from '@/kit/sonner'
import EventView from './EventView.vue'

vi.mock('@/kit/sonner', () => ({ toast: Object.assign(vi.fn(), { success: vi.fn(), error: vi.fn(), warning: vi.fn() }) }))

let host: FakeHost
let wrapper: VueWrapper | null = null

beforeEach(async () => {
  localStorage.clear()
  setActivePinia(createPinia())
  vi.spyOn(console, 'log').mockImplementation(() => {})
  vi.spyOn(console, 'error').mockImplementation(() => {})
  vi.mocked(toast.success).mockClear()
  host = new FakeHost().install()
  if (sqliteAvailable) await initDatabase()
}, 30_000)
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  host.dispose()
  vi.restoreAllMocks()
  useDirectDB.value = false
})

const events = () =>
  host.query<{ id: string; event_name: string; sport_type: number | null }>(
    'SELECT id, event_name, sport_type FROM event_detail ORDER BY rowid',
  )

function insertEvent(id: string, name: string, sportType: number | null) {
  host.query('INSERT INTO event_detail (id, event_name, sport_type) VALUES ($1, $2, $3)', [id, name, sportType])
}

function insertParticipant(id: string, eventId: string, club: string, kelas: string | null) {
  host.query(
    'INSERT INTO participant_detail (id_participant, event_id, participant_no, participant_name, participant_club, participant_class) VALUES ($1, $2, $3, $4, $5, $6)',
    [id, eventId, '1', 'P ' + id, club, kelas],
  )
}

// Mounts the page and waits until its loads have settled.
async function openPage() {
  wrapper = mount(EventView, { attachTo: document.body })
  await settle()
  return wrapper
}

async function settle() {
  for (let i = 0; i < 20; i++) {
    await flushPromises()
    await new Promise((resolve) => setTimeout(resolve, 10))
  }
}

const nameField = () => wrapper!.find<HTMLInputElement>('[data-event-name]')
const cards = () => wrapper!.findAll('[data-summary]').map((card) => card.attributes('data-summary'))
const total = (key: string) => wrapper!.find(`[data-summary=${key}] [data-total]`).text()

describe.skipIf(!sqliteAvailable)('event page', { timeout: 60_000 }, () => {
  it('with no event: empty current event, the alert, no fields and no cards; "tambah" shows empty fields', async () => {
    id_event.value = 'stale'
    await openPage()
    expect(id_event.value).toBe('')
    expect(wrapper!.find('[data-no-event]').text()).toContain('Belum Ada Nama Kegiatan')
    expect(nameField().exists()).toBe(false)
    expect(cards()).toEqual([])
    await wrapper!.find('[data-add-event]').trigger('click')
    expect(nameField().element.value).toBe('')
    expect(nameField().attributes()).toHaveProperty('required')
    expect(wrapper!.find('[data-slot=radio-group-item]').attributes('data-state')).toBe('checked')
    expect(wrapper!.text()).toContain('Taekwondo Poomsae')
  })

  it('saving without opening the form creates an event with an empty name and sport type 1, which becomes current', async () => {
    await openPage()
    await wrapper!.find('[data-save-event]').trigger('click')
    await settle()
    const [stored] = events()
    expect(events()).toHaveLength(1)
    expect(stored).toMatchObject({ event_name: '', sport_type: 1 })
    expect(stored!.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/)
    expect(toast.success).toHaveBeenCalledWith('Kegiatan Berhasil Di Simpan')
    expect(id_event.value).toBe(stored!.id)
    expect(cards()).toEqual(['participants', 'clubs', 'classes', 'scores'])
    expect(nameField().element.value).toBe('')
  })

  it('a double press of "Simpan Pengaturan" with no event stored creates one event', async () => {
    await openPage()
    const button = wrapper!.find<HTMLButtonElement>('[data-save-event]').element
    button.click()
    button.click()
    await settle()
    button.click()
    await settle()
    expect(events()).toHaveLength(1)
    expect(id_event.value).toBe(events()[0]!.id)
  })

  it('with several events shows and saves only the first, with its participants counted', async () => {
    insertEvent('e-first', 'Kejuaraan A', 1)
    insertEvent('e-second', 'Kejuaraan B', 1)
    insertParticipant('p1', 'e-first', 'Garuda', 'a')
    insertParticipant('p2', 'e-first', 'Garuda', 'A')
    insertParticipant('p3', 'e-first', 'Elang', 'B')
    insertParticipant('p4', 'e-second', 'Elang', 'C')
    await openPage()
    expect(id_event.value).toBe('e-first')
    expect(nameField().element.value).toBe('Kejuaraan A')
    expect(wrapper!.find('[data-no-event]').exists()).toBe(false)
    expect([total('participants'), total('clubs'), total('classes'), total('scores')]).toEqual([
      'Total: 3',
      'Total: 2',
      'Total: 2',
      'Total: 0',
    ])
    await nameField().setValue('Kejuaraan Baru')
    await wrapper!.find('[data-save-event]').trigger('click')
    await settle()
    expect(events()).toEqual([
      { id: 'e-first', event_name: 'Kejuaraan Baru', sport_type: 1 },
      { id: 'e-second', event_name: 'Kejuaraan B', sport_type: 1 },
    ])
  })

  it('loads an empty sport type as 0 and saves it back as 0', async () => {
    insertEvent('e-null', 'Tanpa Tipe', null)
    await openPage()
    await wrapper!.find('[data-save-event]').trigger('click')
    await settle()
    expect(events()).toEqual([{ id: 'e-null', event_name: 'Tanpa Tipe', sport_type: 0 }])
  })

  it('a failed save shows nothing and reloads nothing', async () => {
    insertEvent('e1', 'Kejuaraan', 1)
    await openPage()
    host.failWhen('sql|execute', () => 'database is locked')
    const selects = host.callsOf('sql|select').length
    await wrapper!.find('[data-save-event]').trigger('click')
    await settle()
    expect(toast.success).not.toHaveBeenCalled()
    expect(host.callsOf('sql|select')).toHaveLength(selects)
  })

  it('"Reset Pengaturan" resets the settings at once, hides the cards and keeps the form', async () => {
    insertEvent('e1', 'Kejuaraan', 1)
    await openPage()
    modeScoring.value = 'tkd-poomsae-two'
    orderRound.value = 3
    await wrapper!.find('[data-reset-settings]').trigger('click')
    expect([id_event.value, modeScoring.value, orderRound.value]).toEqual([null, 'tkd-poomsae-single', 1])
    await flushPromises()
    expect(cards()).toEqual([])
    expect(nameField().element.value).toBe('Kejuaraan')
    expect(toast.success).not.toHaveBeenCalled()
    expect(events()).toHaveLength(1)
  })

  it.each([
    ['participants', '#/participants', false],
    ['clubs', '#/participants', false],
    ['classes', '#/participants', false],
    ['scores', '#/score', true],
  ])('the %s card links to %s and sets the class panel open: %s', async (key, link, open) => {
    insertEvent('e1', 'Kejuaraan', 1)
    await openPage()
    sideBarOpen.value = !open
    const anchor = wrapper!.find(`[data-summary=${key}] a`)
    expect(anchor.attributes('href')).toBe(link)
    expect(anchor.text()).toMatch(/^Detail (Peserta|Tim|Group|Penilaian)$/)
    await anchor.trigger('click')
    expect(sideBarOpen.value).toBe(open)
  })
})
