import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h, nextTick, type Component } from 'vue'
import {
  activeInCourtPersist,
  backgroundTheme,
  battleSelection,
  beginScoring,
  classifiedChoice,
  dataMasterStore,
  id_event,
  localIp,
  mediaFullScreen,
  mediaTheme,
  modeScoring,
  orderRound,
  poomsaeName,
  prefixStorage,
  refereeList,
  type ParticipantRow,
} from '@/data'
import type { SocketStatus } from '@/shell/liveConnection'
import MiniMedia from './MiniMedia.vue'
import ParticipantsInScore from './ParticipantsInScore.vue'
import ScoreReferee from './ScoreReferee.vue'
import ScoreSettings from './ScoreSettings.vue'
import ScoreView from './ScoreView.vue'

// What storage holds, read afresh by every refresh of the console's board.
const storedReads = vi.hoisted(() => [] as string[])
vi.mock('./storedDetails', async (importOriginal) => ({
  ...(await importOriginal<typeof import('./storedDetails')>()),
  readStoredDetails: async (id: string) => {
    storedReads.push(id)
    return []
  },
}))

const mounted: VueWrapper[] = []
function show(component: Component, props: Record<string, unknown> = {}): VueWrapper {
  const host = document.createElement('div')
  document.body.append(host)
  const wrapper = mount(component, { props, attachTo: host })
  mounted.push(wrapper)
  return wrapper
}

const body = () => document.body
const textOf = (selector: string) => [...body().querySelectorAll(selector)].map((node) => node.textContent ?? '')
const button = (selector: string) => body().querySelector<HTMLElement>(selector)
const buttonByText = (text: string) => [...body().querySelectorAll<HTMLElement>('button')].find((one) => one.textContent === text)

async function click(element: HTMLElement | null | undefined): Promise<void> {
  expect(element).toBeTruthy()
  element!.click()
  await flushPromises()
  await nextTick()
}

const rows = (): ParticipantRow[] => [
  {
    id_participant: 'p1',
    event_id: 'e1',
    participant_no: '7',
    participant_name: 'Ayu',
    participant_club: 'Garuda',
    participant_class: 'A',
    scores: [],
  },
  {
    id_participant: 'p2',
    event_id: 'e1',
    participant_no: '3',
    participant_name: 'Bima',
    participant_club: 'Elang',
    participant_class: 'A',
  },
  {
    id_participant: 'p3',
    event_id: 'e1',
    participant_no: '1',
    participant_name: 'Citra',
    participant_club: 'Garuda',
    participant_class: 'A',
  },
]

beforeEach(() => {
  localStorage.clear()
  setActivePinia(createPinia())
  modeScoring.value = 'tkd-poomsae-single'
  orderRound.value = 1
  poomsaeName.value = 'Taegeuk (1) Il Jang'
  mediaTheme.value = 'dark'
  backgroundTheme.value = 'green-900'
  mediaFullScreen.value = false
  beginScoring.value = false
  prefixStorage.value = null
  refereeList.value = []
  activeInCourtPersist.value = []
  battleSelection.value = []
  classifiedChoice.value = ''
  id_event.value = ''
  localIp.value = '192.168.1.20'
  vi.spyOn(console, 'error').mockImplementation(() => {})
})
afterEach(() => {
  for (const wrapper of mounted.splice(0)) wrapper.unmount()
  document.body.innerHTML = ''
  vi.restoreAllMocks()
})

describe('ScoreView', () => {
  const view = (statusWs: SocketStatus) => show(ScoreView, { statusWs, dataWs: null, sendWs: () => true })

  it.each([
    ['a chosen group, connection open: heading and console', 'A', 'OPEN', true, true],
    ['a chosen group while connecting: heading above the alert', 'A', 'CONNECTING', true, false],
    ['a chosen group, connection closed: heading above the alert', 'A', 'CLOSED', true, false],
    ['no group of that name: the alert alone', 'B', 'OPEN', false, false],
  ] as const)('%s', async (_, choice, status, heading, console) => {
    dataMasterStore().participants = rows()
    classifiedChoice.value = choice
    const wrapper = view(status)
    await flushPromises()
    expect(wrapper.find('[data-console-heading]').exists()).toBe(heading)
    if (heading) expect(wrapper.find('[data-console-heading]').text()).toBe('A' + 'Total 3 Peserta')
    expect(wrapper.find('[data-console]').exists()).toBe(console)
    expect(wrapper.find('[data-waiting]').exists()).toBe(!console)
    if (!console)
      expect(wrapper.find('[data-waiting]').element.textContent).toBe(
        'Menunggu Peserta...' + ' Klasifikasi Belum Ditentukan Terlebih Dahulu! ',
      )
  })

  it('the console gives way to the alert while the connection is down and comes back', async () => {
    dataMasterStore().participants = rows()
    classifiedChoice.value = 'A'
    const wrapper = view('OPEN')
    await wrapper.setProps({ statusWs: 'CLOSED' })
    expect(wrapper.find('[data-console]').exists()).toBe(false)
    await wrapper.setProps({ statusWs: 'OPEN' })
    expect(wrapper.find('[data-console]').exists()).toBe(true)
  })

  it('each new relay text refreshes the details of the rows on the mat, "ping" does not', async () => {
    const store = dataMasterStore()
    store.participants = rows()
    classifiedChoice.value = 'A'
    activeInCourtPersist.value = [rows()[0]!]
    storedReads.length = 0
    const wrapper = view('OPEN')
    await flushPromises()
    expect(storedReads).toEqual(['p1'])
    for (const dataWs of ['{"score":[]}', 'ping', '{"score":[{}]}', '{"participants":[{"id_participant":"p3"}]}']) {
      await wrapper.setProps({ dataWs })
      await flushPromises()
    }
    expect(storedReads).toEqual(['p1', 'p1', 'p1', 'p3'])
  })

  it('no event and no participants: the location becomes the event page', async () => {
    window.location.hash = '#/score'
    view('OPEN')
    await flushPromises()
    expect(window.location.hash).toBe('#/event')
  })
})

describe('ScoreSettings', () => {
  it('the stored media defaults match no choice and show "Select"; the others show their values', async () => {
    const wrapper = show(ScoreSettings)
    await flushPromises()
    const trigger = (setting: string) => wrapper.find(`[data-setting="${setting}"]`).text()
    expect(trigger('backgroundTheme')).toBe('Select')
    expect(trigger('mediaTheme')).toBe('Select')
    expect(trigger('poomsaeName')).toBe('Taegeuk (1) Il Jang')
    expect(trigger('showRangking')).toBe('Tidak')
    mediaTheme.value = 'blue'
    backgroundTheme.value = 'light'
    await nextTick()
    expect(trigger('mediaTheme')).toBe('Biru')
    expect(trigger('backgroundTheme')).toBe('Terang')
  })

  it('controls write their settings at once', async () => {
    const wrapper = show(ScoreSettings)
    const labels = wrapper.findAll('[data-setting="modeScoring"] label').map((label) => label.text())
    expect(labels).toEqual([
      'Taekwondo One Poomsea',
      'Taekwondo Two Poomsea',
      'Taekwondo Battle One Poomsea',
      'Taekwondo Battle Two Poomsea',
      'Taekwondo Poomsea Free Style',
    ])
    await click(button('[value="tkd-poomsae-battle-two"]'))
    expect(modeScoring.value).toBe('tkd-poomsae-battle-two')
    expect(localStorage.getItem('modeScoring')).toBe('tkd-poomsae-battle-two')

    await click(button('[data-setting="mediaFullScreen"]'))
    expect(mediaFullScreen.value).toBe(true)

    const round = body().querySelector<HTMLInputElement>('[data-setting="orderRound"] input')!
    const press = async (key: string) => {
      round.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true }))
      await flushPromises()
    }
    await press('ArrowUp')
    await press('ArrowUp')
    expect(orderRound.value).toBe(3)
    for (let i = 0; i < 4; i += 1) await press('ArrowDown')
    // Never below the first round.
    expect(orderRound.value).toBe(1)
    expect(wrapper.find('[for="media-full-screen"]').element.textContent).toBe(' Full Screen Media ')
  })
})

describe('ScoreReferee', () => {
  it('the add form appends a referee with a fresh six-digit id and closes', async () => {
    refereeList.value = [{ id: '123456', name: 'Budi' }]
    show(ScoreReferee)
    await click(button('[data-action="add-referee"]'))
    expect(textOf('[role="dialog"] h2')).toEqual(['Tambah Juri'])
    const input = body().querySelector<HTMLInputElement>('#referee-name')!
    expect(input.required).toBe(true)
    expect(input.placeholder).toBe('Nama Juri')
    input.value = 'Ani  Sari '
    input.dispatchEvent(new Event('input'))
    body()
      .querySelector<HTMLFormElement>('[data-form="referee"]')!
      .dispatchEvent(new Event('submit', { cancelable: true }))
    await flushPromises()
    expect(refereeList.value).toHaveLength(2)
    expect(refereeList.value[1]!.name).toBe('Ani  Sari ')
    expect(refereeList.value[1]!.id).toMatch(/^[0-9]{6}$/)
    expect(refereeList.value[1]!.id).not.toBe('123456')
    expect(body().querySelector('[data-form="referee"]')).toBeNull()
    await click(button('[data-action="add-referee"]'))
    expect(body().querySelector<HTMLInputElement>('#referee-name')!.value).toBe('')
  })

  it('deleting asks first; "Batal" keeps the list, "Hapus" removes exactly that row', async () => {
    refereeList.value = [
      { id: '111111', name: 'Sama' },
      { id: '222222', name: 'Sama' },
      { id: '333333', name: 'Sama' },
    ]
    show(ScoreReferee)
    const deleteButtons = () => [...body().querySelectorAll<HTMLElement>('[data-action="delete-referee"]')]
    await click(deleteButtons()[1])
    expect(textOf('[role="alertdialog"] h2')).toEqual(['Hapus Sama?'])
    await click(buttonByText('Batal'))
    expect(refereeList.value).toHaveLength(3)
    await click(deleteButtons()[1])
    await click(buttonByText('Hapus'))
    expect(refereeList.value.map((referee) => referee.id)).toEqual(['111111', '333333'])
  })

  it('"Hapus" pressed twice removes the pressed record once, where another has the same id and name', async () => {
    refereeList.value = [
      { id: '111111', name: 'Sama' },
      { id: '222222', name: 'Sama' },
      { id: '222222', name: 'Sama' },
      { id: '333333', name: 'Sama' },
    ]
    const kept = [refereeList.value[0], refereeList.value[2], refereeList.value[3]]
    show(ScoreReferee)
    await click([...body().querySelectorAll<HTMLElement>('[data-action="delete-referee"]')][1])
    const confirm = buttonByText('Hapus')
    await click(confirm)
    await click(confirm)
    expect(refereeList.value).toHaveLength(3)
    refereeList.value.forEach((record, at) => expect(record).toBe(kept[at]))
    expect(textOf('[data-referee-name]')).toHaveLength(3)
  })

  it('a confirmation open while the rows move removes the record it was opened for', async () => {
    refereeList.value = [
      { id: '111111', name: 'Sama' },
      { id: '222222', name: 'Sama' },
      { id: '222222', name: 'Sama' },
    ]
    const [, pressed, other] = refereeList.value
    show(ScoreReferee)
    await click([...body().querySelectorAll<HTMLElement>('[data-action="delete-referee"]')][1])
    // The first row goes while the confirmation is open: the others move up a place.
    refereeList.value = refereeList.value.slice(1)
    await nextTick()
    await click(buttonByText('Hapus'))
    expect(refereeList.value).toHaveLength(1)
    expect(refereeList.value[0]).toBe(other)
    expect(refereeList.value[0]).not.toBe(pressed)
  })

  it('the QR dialog shows the image and the connection lines', async () => {
    refereeList.value = [{ id: '012345', name: 'Ani Sari' }]
    show(ScoreReferee)
    await click(button('[data-action="referee-qr"]'))
    await vi.waitFor(() =>
      expect(body().querySelector('[data-qr-image]')?.getAttribute('src')).toMatch(/^data:image\/png;base64,/),
    )
    const lines = [...body().querySelectorAll('[data-dialog="referee-qr"] p')].map((line) => line.textContent)
    expect(lines).toEqual([
      ' To Connect Device, scan the QRCode with your device. ',
      'buka url: 192.168.1.20, lalu masukkan ',
      'ID: 012345',
      'IP: 192.168.1.20',
      'Nama: Ani Sari',
      'atau akses url',
      'http://192.168.1.20?id=012345&ip=192.168.1.20:5001&name=Ani%20Sari',
    ])
    expect(textOf('[data-dialog="referee-qr"] h2')).toEqual(['Scan QRCode'])
    expect(body().querySelector('[data-qr-image]')?.getAttribute('alt')).toBe('QR Code')
  })
})

describe('MiniMedia', () => {
  // The page's clock, moved by the test: the show buttons take each other's place.
  let now = 10_000
  beforeEach(() => {
    vi.spyOn(performance, 'now').mockImplementation(() => now)
  })
  afterEach(() => {
    vi.restoreAllMocks()
  })

  it.each([' STOP ', ' PAUSE '])('" START SHOW " turns the show on, %j turns it off', async (stop) => {
    show(MiniMedia, { participant: [], referee: [], participantScoreDetail: [], dataWs: null })
    await click(buttonByText(' START SHOW '))
    expect(beginScoring.value).toBe(true)
    expect(buttonByText(' START SHOW ')).toBeUndefined()
    now += 1000
    await click(buttonByText(stop))
    expect(beginScoring.value).toBe(false)
    expect(buttonByText(' START SHOW ')).toBeTruthy()
  })

  it.each([
    [' STOP ', false, ' START SHOW '],
    [' PAUSE ', false, ' START SHOW '],
    [' START SHOW ', true, ' STOP '],
  ])('%j pressed twice, 250 ms apart: the button in its place takes no press', async (first, on, replacement) => {
    beginScoring.value = !on
    show(MiniMedia, { participant: [], referee: [], participantScoreDetail: [], dataWs: null })
    now += 1000
    await click(buttonByText(first))
    now += 250
    // The second press of the double click lands on whatever now stands there.
    await click(buttonByText(replacement))
    expect(beginScoring.value).toBe(on)
    now += 500
    await click(buttonByText(replacement))
    expect(beginScoring.value).toBe(!on)
  })
})

describe('ParticipantsInScore', () => {
  const table = () =>
    show(ParticipantsInScore, { participants: dataMasterStore().participants, statusWs: 'OPEN', sendWs: () => true })
  const heads = (wrapper: VueWrapper) => wrapper.findAll('thead th').map((th) => th.text())
  const tones = (wrapper: VueWrapper) => wrapper.findAll('tbody tr').map((tr) => tr.attributes('data-tone'))
  const ticks = () => [...body().querySelectorAll<HTMLElement>('[data-battle-tick]')]

  beforeEach(() => {
    dataMasterStore().participants = rows()
  })

  // Every window's write of the shared list gives this window new copies of all
  // rows: only a row whose content changed is drawn again.
  it('a new copy of the list redraws only the rows that changed', async () => {
    const renders: Record<string, number> = {}
    const Counting = defineComponent({
      props: { participant: { type: Object, required: true } },
      setup: (props) => () => {
        const id = (props.participant as ParticipantRow).id_participant as string
        renders[id] = (renders[id] ?? 0) + 1
        return h('span', { 'data-counted': id }, JSON.stringify((props.participant as ParticipantRow).scores))
      },
    })
    const scored = () => rows().map((row) => ({ ...row, scores: [] }) as ParticipantRow)
    const host = document.createElement('div')
    document.body.append(host)
    const wrapper = mount(ParticipantsInScore, {
      props: { participants: scored(), statusWs: 'OPEN', sendWs: () => true },
      attachTo: host,
      global: { stubs: { ParticipantContainScore: Counting } },
    })
    mounted.push(wrapper)
    expect(renders).toEqual({ p1: 1, p2: 1, p3: 1 })

    const copy = scored()
    copy[1].scores = [{ participant_id: 'p2', event_id: 'e1', order_round: 1, final_score: 7.5 }]
    await wrapper.setProps({ participants: copy })
    expect(renders).toEqual({ p1: 1, p2: 2, p3: 1 })
    expect(wrapper.find('[data-participant="p2"] [data-round-line]').text()).toBe('1 - 7.500')
    expect(wrapper.find('[data-counted="p2"]').text()).toContain('7.5')

    await wrapper.setProps({ participants: structuredClone(copy) })
    expect(renders).toEqual({ p1: 1, p2: 2, p3: 1 })
    // A row that moves is drawn at its new place, with its number.
    await wrapper.setProps({ participants: [copy[2], copy[0], copy[1]].map((row) => structuredClone(row)) })
    expect(wrapper.findAll('tbody tr').map((tr) => [tr.attributes('data-participant'), tr.find('td').text()])).toEqual([
      ['p3', '1'],
      ['p1', '2'],
      ['p2', '3'],
    ])
  })

  it('battle mode: ticking three hides the begin button, unticking brings it back; colours follow the first two', async () => {
    modeScoring.value = 'tkd-poomsae-battle-two'
    const wrapper = table()
    expect(heads(wrapper)).toEqual(['#', 'No', 'Nama Peserta', 'Kelas', 'Klub', 'Round - Nilai', 'Actions'])
    expect(wrapper.find('[data-action="clear-battle"]').exists()).toBe(false)
    await click(ticks()[2])
    await click(ticks()[0])
    expect(battleSelection.value).toEqual(['p3', 'p1'])
    expect(wrapper.find('[data-action="begin-battle"]').exists()).toBe(true)
    expect(wrapper.find('[data-action="begin-battle-second"]').exists()).toBe(true)
    expect(tones(wrapper)).toEqual(['red', 'plain', 'blue'])
    await click(ticks()[1])
    expect(battleSelection.value).toEqual(['p3', 'p1', 'p2'])
    expect(wrapper.find('[data-action="begin-battle"]').exists()).toBe(false)
    expect(wrapper.find('[data-action="begin-battle-second"]').exists()).toBe(false)
    expect(tones(wrapper)).toEqual(['red', 'plain', 'blue'])
    await click(ticks()[2])
    expect(battleSelection.value).toEqual(['p1', 'p2'])
    expect(wrapper.find('[data-action="begin-battle"]').exists()).toBe(true)
    expect(tones(wrapper)).toEqual(['blue', 'red', 'plain'])
    await click(button('[data-action="clear-battle"]'))
    expect(battleSelection.value).toEqual([])
  })

  it('the battle confirmation names both competitors in ticking order', async () => {
    modeScoring.value = 'tkd-poomsae-battle'
    battleSelection.value = ['p2', 'p1']
    const wrapper = table()
    expect(wrapper.find('[data-action="begin-battle-second"]').exists()).toBe(false)
    await click(button('[data-action="begin-battle"]'))
    expect(body().querySelector('[data-battle-pair]')?.textContent).toBe('BimaElang' + 'VS' + 'AyuGaruda')
    expect(textOf('[role="alertdialog"] h2')).toEqual([' Peserta Ini Di Tampilkan Pada Battle Poomsae '])
    await click(buttonByText('Batal'))
    expect(activeInCourtPersist.value).toEqual([])
  })

  it('a begun poomsae shows replay on its battle button, the other play', async () => {
    modeScoring.value = 'tkd-poomsae-battle-two'
    battleSelection.value = ['p1', 'p2']
    const wrapper = table()
    const looks = () =>
      [wrapper.find('[data-action="begin-battle"]'), wrapper.find('[data-action="begin-battle-second"]')].map((one) =>
        one.attributes('data-look'),
      )
    expect(looks()).toEqual(['play', 'play'])
    await click(button('[data-action="begin-battle-second"]'))
    await click(button('[role="alertdialog"] [data-action="confirm"]'))
    expect(looks()).toEqual(['play', 'replay'])
    expect(prefixStorage.value).toBe('second')
    await click(button('[data-action="begin-battle"]'))
    await click(button('[role="alertdialog"] [data-action="confirm"]'))
    expect(looks()).toEqual(['replay', 'play'])
    expect(prefixStorage.value).toBe('first')
  })

  it('two-poomsae mode: two play buttons per row, replay on the poomsae the row is called for', async () => {
    modeScoring.value = 'tkd-poomsae-two'
    const store = dataMasterStore()
    store.participants[0]!.active_in_court = 11
    store.participants[1]!.active_in_court = 12
    store.participants[2]!.active_in_court = 10
    const wrapper = table()
    expect(heads(wrapper)).toEqual(['No', 'Nama Peserta', 'Kelas', 'Klub', '#1st2nd', 'Round - Nilai', 'Actions'])
    const looks = wrapper
      .findAll('tbody tr')
      .map((tr) => tr.findAll('[data-play]').map((one) => one.attributes('data-play') + ':' + one.attributes('data-look')))
    expect(looks).toEqual([
      ['first:replay', 'second:play'],
      ['first:play', 'second:replay'],
      ['first:replay', 'second:replay'],
    ])
    expect(wrapper.findAll('tbody tr td:nth-child(1)').map((td) => td.text())).toEqual(['1', '2', '3'])
    expect(tones(wrapper)).toEqual(['muted', 'plain', 'muted'])
  })

  it('the play confirmation, and no play buttons while the local address is unknown', async () => {
    const wrapper = table()
    expect(wrapper.findAll('[data-play="single"]')).toHaveLength(3)
    await click(wrapper.findAll<HTMLElement>('[data-play="single"]')[1]!.element)
    expect(textOf('[role="alertdialog"] h2')).toEqual([' Peserta Ini Di Mainkan? '])
    expect(textOf('[role="alertdialog"] p')).toEqual(['Bima akan di mainkan pada pertandingan ini, apakah anda yakin? '])
    expect(buttonByText(' Setuju ')).toBeTruthy()
    await click(buttonByText('Batal'))
    localIp.value = ''
    await nextTick()
    expect(wrapper.findAll('[data-play]')).toHaveLength(0)
    expect(heads(wrapper)).toContain('#')
  })

  it('round scores show in round order, and actions only for rows with a scores list', async () => {
    const store = dataMasterStore()
    store.getParticipantDetailScore = vi.fn(async () => [])
    store.participants[0]!.scores = [
      { participant_id: 'p1', event_id: 'e1', order_round: 2, final_score: 8 },
      { participant_id: 'p1', event_id: 'e1', order_round: 1, final_score: 7.0625 },
    ]
    const wrapper = table()
    await flushPromises()
    expect(
      wrapper
        .findAll('tbody tr')[0]!
        .findAll('[data-round-line]')
        .map((line) => line.text()),
    ).toEqual(['1 - 7.063', '2 - 8.000'])
    expect(wrapper.findAll('[data-score-actions]')).toHaveLength(1)
    // The details are read when a dialog opens, not for every row shown.
    expect(store.getParticipantDetailScore).not.toHaveBeenCalled()
  })
})
