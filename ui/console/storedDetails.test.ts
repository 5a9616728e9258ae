import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { effectScope, nextTick, ref } from 'vue'
import {
  activeInCourtPersist,
  chooseDataSource,
  classifiedChoice,
  id_event,
  modeScoring,
  orderRound,
  prefixStorage,
  dataMasterStore,
  initDatabase,
  refereeList,
  upsertByKind,
  useDirectDB,
  type ParticipantRow,
  type ScoreDetailEntry,
} from '@/data'
import { FakeHost, sqliteAvailable } from '@/data/testing/fakeHost'
import ParticipantContainScore from './ParticipantContainScore.vue'
import ScoreView from './ScoreView.vue'
import { newestPerKey, useStoredDetails } from './storedDetails'

const eventId = 'e1111111-1111-4111-8111-111111111111'
const ayuId = 'a1111111-1111-4111-8111-111111111111'

const mark = (
  user_id: string,
  label_score: string,
  value_score: number,
  extra: Partial<ScoreDetailEntry> = {},
): ScoreDetailEntry => ({
  participant_id: ayuId,
  event_id: eventId,
  order_round: 1,
  key_label: label_score.toLowerCase().replaceAll(' ', '_'),
  user_id,
  label_score,
  value_score,
  type_score: 'final',
  ...extra,
})

describe('newestPerKey', () => {
  it.each([
    [
      'distinct keys stay, in order',
      [mark('1', 'Accuracy', 3), mark('2', 'Accuracy', 2), mark('1', 'Total Score', 9)],
      ['1 accuracy 3', '2 accuracy 2', '1 total_score 9'],
    ],
    [
      'a correction: the last value at the first place',
      [mark('1', 'Accuracy', 3.5), mark('2', 'Accuracy', 2), mark('1', 'Accuracy', 3.8)],
      ['1 accuracy 3.8', '2 accuracy 2'],
    ],
    [
      'the two poomsae of a round are two marks',
      [mark('1', 'Accuracy', 3, { type_score: 'first' }), mark('1', 'Accuracy', 4, { type_score: 'second' })],
      ['1 accuracy 3', '1 accuracy 4'],
    ],
    ['no poomsae counts as "final"', [mark('1', 'Accuracy', 3, { type_score: '' }), mark('1', 'Accuracy', 4)], ['1 accuracy 4']],
    [
      'another round or participant is another mark',
      [mark('1', 'Accuracy', 3), mark('1', 'Accuracy', 4, { order_round: 2 }), mark('1', 'Accuracy', 5, { participant_id: 'x' })],
      ['1 accuracy 3', '1 accuracy 4', '1 accuracy 5'],
    ],
    [
      'a round given as text is the same round',
      [mark('1', 'Accuracy', 3), mark('1', 'Accuracy', 4, { order_round: '1' as unknown as number })],
      ['1 accuracy 4'],
    ],
  ])('%s', (_, entries, shown) => {
    expect(newestPerKey(entries).map((one) => `${one.user_id} ${one.key_label} ${one.value_score}`)).toEqual(shown)
  })
})

describe('useStoredDetails', () => {
  it('reads on opening and on each change while open; an earlier read answering last does not count', async () => {
    const answers: Array<(entries: ScoreDetailEntry[]) => void> = []
    const read = vi.fn(() => new Promise<ScoreDetailEntry[]>((resolve) => answers.push(resolve)))
    const open = ref(false)
    const change = ref(0)
    const scope = effectScope()
    const details = scope.run(() => useStoredDetails(() => ayuId, open, [change], read))!
    await nextTick()
    expect(read).not.toHaveBeenCalled()

    open.value = true
    await nextTick()
    change.value += 1
    await nextTick()
    expect(read).toHaveBeenCalledTimes(2)
    answers[1]!([mark('1', 'Accuracy', 3.8)])
    await flushPromises()
    answers[0]!([mark('1', 'Accuracy', 3.5)])
    await flushPromises()
    expect(details.value.map((one) => one.value_score)).toEqual([3.8])

    // Closed: changes read nothing, and an answer still on its way is dropped.
    change.value += 1
    await nextTick()
    expect(read).toHaveBeenCalledTimes(3)
    open.value = false
    await nextTick()
    answers[2]!([mark('1', 'Accuracy', 1)])
    change.value += 1
    await flushPromises()
    expect(read).toHaveBeenCalledTimes(3)
    expect(details.value.map((one) => one.value_score)).toEqual([3.8])
    scope.stop()
  })
})

describe.skipIf(!sqliteAvailable)('the " Detail " dialog over the local database', { timeout: 30_000 }, () => {
  let host: FakeHost
  const mounted: VueWrapper[] = []
  const participant: ParticipantRow = {
    id_participant: ayuId,
    event_id: eventId,
    participant_no: '7',
    participant_name: 'Ayu',
    participant_club: 'Garuda',
    participant_class: 'A',
    scores: [
      { participant_id: ayuId, event_id: eventId, order_round: 1, final_score: 7.5, first_score: 7, second_score: 8 },
      { participant_id: ayuId, event_id: eventId, order_round: 2, final_score: null, first_score: 0, second_score: null },
    ],
  }

  const body = () => document.body
  const dialog = () => body().querySelector('[data-dialog="score-detail"]')
  const cells = () =>
    [...(dialog()?.querySelectorAll('tbody tr') ?? [])].map((tr) => [...tr.querySelectorAll('td')].map((td) => td.textContent))
  const settle = async () => {
    for (let i = 0; i < 4; i += 1) {
      await flushPromises()
      await nextTick()
    }
  }
  async function click(element: Element | null | undefined): Promise<void> {
    expect(element).toBeTruthy()
    ;(element as HTMLElement).click()
    await settle()
  }
  const buttonByText = (text: string) =>
    [...body().querySelectorAll<HTMLElement>('button')].find((one) => one.textContent === text)
  const store = async (entries: ScoreDetailEntry[]) =>
    expect((await upsertByKind('participant_score_detail', entries)).status).toBe(true)

  function showActions(): VueWrapper {
    const target = document.createElement('div')
    body().append(target)
    const wrapper = mount(ParticipantContainScore, { props: { participant }, attachTo: target })
    mounted.push(wrapper)
    return wrapper
  }
  const openRound = (wrapper: VueWrapper, index: number) => click(wrapper.findAll('[data-action="score-detail"]')[index]!.element)

  beforeEach(async () => {
    localStorage.clear()
    setActivePinia(createPinia())
    chooseDataSource(null)
    useDirectDB.value = false
    refereeList.value = [{ id: '222222', name: 'Sari' }]
    activeInCourtPersist.value = []
    vi.spyOn(console, 'log').mockImplementation(() => {})
    vi.spyOn(console, 'error').mockImplementation(() => {})
    host = new FakeHost().install()
    await initDatabase()
    host.query("INSERT INTO event_detail (id, event_name) VALUES ($1, 'Open')", [eventId])
    host.query(
      "INSERT INTO participant_detail (id_participant, event_id, participant_no, participant_name, participant_club) VALUES ($1, $2, '7', 'Ayu', 'Garuda')",
      [ayuId, eventId],
    )
  })
  afterEach(() => {
    for (const wrapper of mounted.splice(0)) wrapper.unmount()
    document.body.innerHTML = ''
    host.dispose()
    vi.restoreAllMocks()
  })

  it("a round's dialog: title, scores and that round's table", async () => {
    await store([
      mark('222222', 'Accuracy', 3),
      mark('111111', 'Accuracy', 2.5),
      mark('111111', 'Total Score', 9),
      mark('111111', 'Accuracy', 1, { order_round: 2 }),
    ])
    const wrapper = showActions()
    await settle()
    await openRound(wrapper, 0)
    expect(dialog()?.querySelector('h2')?.textContent).toBe('7 - Ayu')
    expect(dialog()?.textContent).toContain(' Detail Penilaian ')
    expect(dialog()?.textContent).toContain('ROUND: 1FINAL SCORE: 7.500')
    expect(dialog()?.textContent).toContain('1st SCORE: 7.0002nd SCORE: 8.000')
    expect([...dialog()!.querySelectorAll('th')].map((th) => th.textContent)).toEqual(['Referee', 'Accuracy', 'Total Score'])
    expect(cells()).toEqual([
      ['111111', '2.50', '9.00'],
      ['Sari', '3.00', ''],
    ])
    await click(buttonByText(' Tutup '))

    await openRound(wrapper, 1)
    expect(dialog()?.textContent).toContain('ROUND: 2FINAL SCORE: ')
    expect(dialog()?.textContent).not.toContain('1st SCORE')
    expect(dialog()?.textContent).not.toContain('2nd SCORE')
    expect(cells()).toEqual([['111111', '1.00', '']])
  })

  it('marks stored after the table was shown, and after the window kept an answer, show when the dialog opens', async () => {
    // The window's kept answer is from before any mark (as after a call or for a battle row).
    expect(await dataMasterStore().getParticipantDetailScore(ayuId)).toEqual([])
    const wrapper = showActions()
    await settle()
    await store([mark('222222', 'Accuracy', 3.5)])
    await openRound(wrapper, 0)
    expect(cells()).toEqual([['Sari', '3.50', '']])
  })

  it('a re-sent corrected mark shows once, with its newest value, though the shown list holds both', async () => {
    const shown = dataMasterStore()
    await shown.fetchParticipantScoreDetail(ayuId)
    // The live board stores each message, then appends it to the shown list.
    for (const value of [3.5, 3.8]) {
      await store([mark('222222', 'Accuracy', value)])
      shown.updateParticipantScoreDetail([mark('222222', 'Accuracy', value)])
    }
    const wrapper = showActions()
    await settle()
    await openRound(wrapper, 0)
    expect(cells()).toEqual([['Sari', '3.80', '']])
  })

  it('while open: a mark stored and shown appears, a correction replaces it, a new call reads again', async () => {
    const wrapper = showActions()
    await settle()
    await openRound(wrapper, 0)
    expect(cells()).toEqual([])

    const shown = dataMasterStore()
    await store([mark('222222', 'Accuracy', 3.5)])
    shown.updateParticipantScoreDetail([mark('222222', 'Accuracy', 3.5)])
    await settle()
    expect(cells()).toEqual([['Sari', '3.50', '']])

    await store([mark('222222', 'Accuracy', 3.8)])
    shown.updateParticipantScoreDetail([mark('222222', 'Accuracy', 3.8)])
    await settle()
    expect(cells()).toEqual([['Sari', '3.80', '']])

    // Stored by another window: seen at the next call.
    await store([mark('111111', 'Accuracy', 2)])
    activeInCourtPersist.value = [{ ...participant }]
    await settle()
    expect(cells()).toEqual([
      ['111111', '2.00', ''],
      ['Sari', '3.80', ''],
    ])
  })

  describe('the battle preview', () => {
    const bimaId = 'b2222222-2222-4222-8222-222222222222'
    const message = (participant_id: string, user_id: string, value_score: number) =>
      JSON.stringify({
        score: [{ participant_id, order_round: 1, key_label: 'accuracy_score', label_score: 'Accuracy', value_score, user_id }],
      })
    // Unswapped, the second competitor stands on the left.
    const shownMark = (user: string, side: 'left' | 'right') =>
      body().querySelector(
        `[data-card="mini-media"] [data-referee-row="${user}"] [data-side="${side}"][data-key="accuracy_score"]`,
      )?.textContent

    it("keeps the marks of every message, and the round's dialog shows them", async () => {
      host.query('UPDATE participant_detail SET participant_class = $1', ['A'])
      host.query(
        "INSERT INTO participant_detail (id_participant, event_id, participant_no, participant_name, participant_club, participant_class) VALUES ($1, $2, '8', 'Bima', 'Elang', 'A')",
        [bimaId, eventId],
      )
      host.query('INSERT INTO participant_score (participant_id, event_id, order_round, final_score) VALUES ($1, $2, 1, 7.5)', [
        ayuId,
        eventId,
      ])
      modeScoring.value = 'tkd-poomsae-battle'
      orderRound.value = 1
      prefixStorage.value = null
      classifiedChoice.value = 'A'
      id_event.value = eventId
      refereeList.value = [
        { id: '111111', name: 'Budi' },
        { id: '222222', name: 'Sari' },
      ]
      const pair = [{ ...participant }, { ...participant, id_participant: bimaId, participant_name: 'Bima', scores: [] }]
      activeInCourtPersist.value = pair
      const target = document.createElement('div')
      body().append(target)
      const page = mount(ScoreView, { props: { statusWs: 'OPEN', dataWs: null, sendWs: () => true }, attachTo: target })
      mounted.push(page)
      await vi.waitFor(() => expect(shownMark('111111', 'right')).toBe('-'))

      const sent = [
        [ayuId, '111111', 3.5],
        [bimaId, '111111', 3.1],
        [ayuId, '222222', 2.9],
        [bimaId, '222222', 3.3],
      ] as const
      for (const [id, user, value] of sent) {
        await page.setProps({ dataWs: message(id, user, value) })
        await vi.waitFor(() =>
          expect(
            host.query('SELECT value_score FROM participant_score_detail WHERE participant_id = $1 AND user_id = $2', [id, user]),
          ).toEqual([{ value_score: value }]),
        )
        await settle()
      }
      expect([
        shownMark('111111', 'right'),
        shownMark('111111', 'left'),
        shownMark('222222', 'right'),
        shownMark('222222', 'left'),
      ]).toEqual(['3.50', '3.10', '2.90', '3.30'])

      const round = body().querySelector<HTMLElement>(`[data-participant="${ayuId}"] [data-action="score-detail"]`)
      await click(round)
      expect(cells()).toEqual([
        ['Budi', '3.50', ''],
        ['Sari', '2.90', ''],
      ])
    })
  })

  it('the delete confirmation names the round and score', async () => {
    const wrapper = showActions()
    await click(wrapper.findAll('[data-action="delete-score"]')[0]!.element)
    expect([...body().querySelectorAll('[role="alertdialog"] h2')].map((h) => h.textContent)).toEqual([
      ' Hapus Nilai Ini? ROUND: 1 - SCORE: 7.500',
    ])
    expect(buttonByText(' Setuju ')).toBeTruthy()
    await click(buttonByText('Batal'))
  })
})
