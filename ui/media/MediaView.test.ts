import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia, type Pinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h, type PropType } from 'vue'
import {
  activeInCourtPersist,
  beginScoring,
  classifiedChoice,
  chooseDataSource,
  dataMasterStore,
  id_event,
  initDatabase,
  mediaFullScreen,
  matCallStamp,
  mediaStopwatch,
  nextCallStamp,
  modeScoring,
  orderRound,
  prefixStorage,
  refereeList,
  resetSettings,
  resetStopwatch,
  setBridgeForTests,
  showRangking,
  type ParticipantRow,
  type ScoreDetailEntry,
} from '@/data'
import { buildScoreMessage } from '@/boards'
import { FakeHost, sqliteAvailable } from '@/data/testing/fakeHost'
import type { ScoreResult } from '@/scoring'
import MediaView from './MediaView.vue'

const toastError = vi.hoisted(() => vi.fn())
vi.mock('@/kit/sonner', () => ({ toast: { error: toastError } }))

const eventId = 'e1111111-1111-4111-8111-111111111111'
const referees = [
  { id: '100001', name: 'A' },
  { id: '100002', name: 'B' },
  { id: '100003', name: 'C' },
]
const person = (n: number): ParticipantRow => ({
  id_participant: `p${n}`,
  event_id: eventId,
  participant_no: String(n),
  participant_name: `Atlet ${n}`,
  participant_club: `Klub ${n}`,
  participant_class: 'KADET',
  scores: [],
})
const p1 = person(1)
const p2 = person(2)
const p3 = person(3)
const p4 = person(4)
// A row as a call puts it on the mat, with its on-the-mat code.
const on = (row: ParticipantRow, code: number): ParticipantRow => ({ ...row, active_in_court: code })

// The live board is tested with the boards; here it only shows where it stands
// and hands back what it was given.
let liveProps: { saveScore?: (result: ScoreResult, id: string) => Promise<void>; participantScoreDetail?: ScoreDetailEntry[] } =
  {}
const LiveBoard = defineComponent({
  name: 'MediaParticipantStart',
  props: { saveScore: Function as PropType<(result: ScoreResult, id: string) => Promise<void>>, participantScoreDetail: Array },
  setup(props) {
    return () => {
      liveProps = props as typeof liveProps
      return h('div', { 'data-screen': 'live' })
    }
  },
})

let host: FakeHost
let fullScreenCalls: unknown[]
let wrapper: VueWrapper | null = null
let pinia: Pinia

function marks(id: string, round: number, a: number[], p: number[], type_score = 'final'): ScoreDetailEntry[] {
  return referees.flatMap((r, i) => [
    {
      participant_id: id,
      event_id: eventId,
      order_round: round,
      key_label: 'accuracy_score',
      label_score: 'A',
      user_id: r.id,
      value_score: a[i],
      type_score,
    },
    {
      participant_id: id,
      event_id: eventId,
      order_round: round,
      key_label: 'presentation_score',
      label_score: 'P',
      user_id: r.id,
      value_score: p[i],
      type_score,
    },
  ])
}
// Middle marks 2.6 and 4.1: final 6.7.
const roundMarks = (id = 'p1', round = 1, type_score = 'final') => marks(id, round, [2.5, 2.6, 2.9], [4.0, 4.1, 4.3], type_score)

const screen = () => wrapper!.find('[data-view=media]').attributes('data-screen-shown')
const stored = () =>
  host.query(
    'SELECT participant_id, order_round, final_score, first_score, second_score FROM participant_score ORDER BY participant_id',
  )
const store = () => dataMasterStore(pinia)

async function settle(ms = 0) {
  await flushPromises()
  if (ms > 0) await vi.advanceTimersByTimeAsync(ms)
  await flushPromises()
}

// Marks as the referees' devices send them: one message per referee, in order.
async function arrive(entries: ScoreDetailEntry[]) {
  const byReferee = new Map<string, ScoreDetailEntry[]>()
  for (const e of entries) byReferee.set(e.user_id, [...(byReferee.get(e.user_id) ?? []), e])
  for (const list of byReferee.values()) {
    await wrapper!.setProps({ dataWs: buildScoreMessage(list) })
    await settle()
  }
}

// Details already in storage, as the console or another window left them.
function storeDetails(entries: ScoreDetailEntry[]) {
  for (const e of entries)
    host.query(
      'INSERT OR REPLACE INTO participant_score_detail (participant_id, event_id, order_round, key_label, user_id, type_score, label_score, value_score) VALUES ($1, $2, $3, $4, $5, $6, $7, $8)',
      [e.participant_id, e.event_id, e.order_round, e.key_label, e.user_id, e.type_score, e.label_score, e.value_score],
    )
}

interface Opening {
  mode?: string
  onMat?: ParticipantRow[]
  begin?: boolean
  ranking?: string
  prefix?: string | null
  fullScreen?: boolean
  // The real live board in place of the stand-in, to show it stores nothing itself.
  realBoard?: boolean
}

async function open(o: Opening = {}) {
  modeScoring.value = o.mode ?? 'tkd-poomsae-single'
  activeInCourtPersist.value = o.onMat ?? []
  beginScoring.value = o.begin ?? false
  showRangking.value = o.ranking ?? 'no'
  prefixStorage.value = o.prefix ?? null
  mediaFullScreen.value = o.fullScreen ?? false
  await flushPromises()
  wrapper = mount(MediaView, {
    props: { dataWs: null },
    global: { plugins: [pinia], stubs: o.realBoard ? {} : { MediaParticipantStart: LiveBoard } },
  })
  await settle()
}

beforeEach(async () => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'performance', 'Date'] })
  localStorage.clear()
  setActivePinia((pinia = createPinia()))
  vi.spyOn(console, 'log').mockImplementation(() => {})
  vi.spyOn(console, 'error').mockImplementation(() => {})
  toastError.mockClear()
  host = new FakeHost().install()
  fullScreenCalls = []
  setBridgeForTests((cmd, args) => {
    if (cmd === 'window|set_fullscreen') {
      fullScreenCalls.push(args)
      return Promise.resolve(null)
    }
    return host.invoke(cmd, args)
  })
  chooseDataSource(null)
  await initDatabase()
  host.query('INSERT INTO event_detail (id, event_name, sport_type) VALUES ($1, $2, $3)', [eventId, 'Open', 1])
  for (const p of [p1, p2, p3, p4])
    host.query(
      'INSERT INTO participant_detail (id_participant, event_id, participant_name, participant_club, participant_class) VALUES ($1, $2, $3, $4, $5)',
      [p.id_participant, eventId, p.participant_name, p.participant_club, 'KADET'],
    )
  id_event.value = eventId
  // The settings live on between tests; storage was cleared, so a stamp left
  // from a test whose clock ran further would read as a call yet to come.
  matCallStamp.value = ''
  refereeList.value = referees
  orderRound.value = 1
  classifiedChoice.value = 'KADET'
  store().participants = [p1, p2, p3, p4]
  resetStopwatch()
  liveProps = {}
})

afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  resetStopwatch()
  vi.clearAllTimers()
  vi.useRealTimers()
  host.dispose()
  chooseDataSource(null)
  vi.restoreAllMocks()
})

type Step = [string, () => unknown | Promise<unknown>, string]

async function run(steps: Step[]) {
  for (const [what, act, expected] of steps) {
    await act()
    await settle()
    expect(screen(), what).toBe(expected)
  }
}

describe.skipIf(!sqliteAvailable)('MediaView', { timeout: 60_000 }, () => {
  it('one poomsae: idle, enter, live, stored score, result at 2 s with the time stopped, no summary', async () => {
    await open()
    await run([
      ['nobody on the mat', () => {}, 'idle'],
      ['a participant comes on', () => (activeInCourtPersist.value = [p1]), 'enter'],
      ['past the delayed detail load', () => settle(2000), 'enter'],
      ['the show starts', () => (beginScoring.value = true), 'live'],
      ['time runs', () => settle(3000), 'live'],
      ['two referees sent', () => arrive(roundMarks().slice(0, 4)), 'live'],
      ['the third referee', () => arrive(roundMarks().slice(4)), 'live'],
      ['just before 2 s', () => settle(1999), 'live'],
      ['at 2 s', () => settle(1), 'result'],
      ['no summary follows', () => settle(5000), 'result'],
    ])
    expect(stored()).toEqual([{ participant_id: 'p1', order_round: 1, final_score: 6.7, first_score: null, second_score: null }])
    expect(mediaStopwatch.value).toBe(5)
    expect(wrapper!.find('[data-screen=result] [data-part=total] [data-part=value]').text()).toBe('6.700')
    expect(store().participants.find((p) => p.id_participant === 'p1')?.scores).toEqual([
      { participant_id: 'p1', event_id: eventId, order_round: 1, final_score: 6.7 },
    ])
    expect(JSON.parse(localStorage.getItem('participants')!)[0].scores).toHaveLength(1)
  })

  it.each([
    ['tkd-poomsae-two', 'summary'],
    ['tkd-poomsae-single', 'no summary'],
  ])('second poomsae in %s: all three scores stored, %s at 5 s', async (mode, summary) => {
    host.query('INSERT INTO participant_score (participant_id, event_id, order_round, first_score) VALUES ($1, $2, 1, 7.125)', [
      'p1',
      eventId,
    ])
    await open({ mode, onMat: [p1], begin: true, prefix: 'second' })
    await settle(2000)
    await arrive(roundMarks('p1', 1, 'second'))
    await settle(2000)
    const total = () => wrapper!.find('[data-part=total] [data-part=value]').text()
    expect(screen()).toBe('result')
    expect(total()).toBe('6.700')
    await settle(2999)
    expect(total()).toBe('6.700')
    await settle(1)
    expect(total()).toBe(summary === 'summary' ? '6.912' : '6.700')
    expect(stored()).toEqual([
      { participant_id: 'p1', order_round: 1, final_score: 6.912, first_score: 7.125, second_score: 6.7 },
    ])
  })

  it('second poomsae without a stored first: the toast, nothing stored, live board and time go on', async () => {
    await open({ mode: 'tkd-poomsae-two', onMat: [p1], begin: true, prefix: 'second' })
    await settle(2000)
    await arrive(roundMarks('p1', 1, 'second'))
    await settle(6000)
    expect(toastError).toHaveBeenCalledWith('FIRST POOMSAE NOT YET SET')
    expect(stored()).toEqual([])
    expect(screen()).toBe('live')
    expect(mediaStopwatch.value).toBe(8)
    expect(store().participants.every((p) => p.scores?.length === 0)).toBe(true)
  })

  it('only the current poomsae counts: first-poomsae marks do not make a second-poomsae result', async () => {
    await open({ mode: 'tkd-poomsae-two', onMat: [p1], begin: true, prefix: 'first' })
    await settle(2000)
    await arrive(roundMarks('p1', 1, 'first'))
    expect(stored()).toEqual([{ participant_id: 'p1', order_round: 1, final_score: null, first_score: 6.7, second_score: null }])
    await run([
      ['the first poomsae result', () => settle(2000), 'result'],
      ['a change of poomsae clears the result, no new save', () => (prefixStorage.value = 'second'), 'live'],
      ['nothing is stored for it', () => settle(5000), 'live'],
    ])
    expect(toastError).not.toHaveBeenCalled()
  })

  it('prefix change to null keeps the result; to a poomsae clears it', async () => {
    await open({ mode: 'tkd-poomsae-two', onMat: [p1], begin: true, prefix: 'first' })
    await settle(2000)
    await arrive(roundMarks('p1', 1, 'first'))
    await settle(2000)
    await run([
      ['result shown', () => {}, 'result'],
      ['to null', () => (prefixStorage.value = null), 'result'],
    ])
  })

  it('ranking with "10" from 5 s to 15 s, then the result again', async () => {
    await open({ onMat: [p1], begin: true, ranking: '10' })
    await settle(2000)
    await arrive(roundMarks())
    await run([
      ['before 2 s', () => settle(1999), 'live'],
      ['2 s', () => settle(1), 'result'],
      ['just before 5 s', () => settle(2999), 'result'],
      ['5 s', () => settle(1), 'ranking'],
      ['just before 15 s', () => settle(9999), 'ranking'],
      ['15 s', () => settle(1), 'result'],
    ])
  })

  it('"yes" and "no" toggle the ranking; a change of participant ends it and the result', async () => {
    await open({ onMat: [p1], begin: true })
    await settle(2000)
    await arrive(roundMarks())
    await run([
      ['result', () => settle(2000), 'result'],
      ['"yes"', () => (showRangking.value = 'yes'), 'ranking'],
      ['"10" changes nothing at once', () => (showRangking.value = '10'), 'ranking'],
      ['"no"', () => (showRangking.value = 'no'), 'result'],
      ['"yes" again', () => (showRangking.value = 'yes'), 'ranking'],
      ['the show stops', () => (beginScoring.value = false), 'enter'],
      ['and starts again: ranking kept for the same participant', () => (beginScoring.value = true), 'ranking'],
      [
        'the same first row with another second row clears nothing',
        () => (activeInCourtPersist.value = [{ ...p1 }, p2]),
        'ranking',
      ],
      ['another participant', () => (activeInCourtPersist.value = [p2]), 'live'],
      ['the ranking does not come back by itself', () => settle(20000), 'live'],
      ['nobody', () => (activeInCourtPersist.value = []), 'idle'],
    ])
  })

  it('the idle card has the chasing border and the bouncing logo, and loses the border with someone on the mat', async () => {
    await open()
    const border = () => wrapper!.find('[data-part=chasing-border]')
    expect(wrapper!.find('[data-screen=idle] img').classes()).toContain('md:animate-bounce')
    expect(border().findAll('[data-part=chasing-layer]')).toHaveLength(2)
    activeInCourtPersist.value = [p1]
    await settle()
    expect(screen()).toBe('enter')
    expect(border().exists()).toBe(false)
    activeInCourtPersist.value = []
    await settle()
    expect(border().exists()).toBe(true)
  })

  it('the ranking needs the chosen group', async () => {
    await open({ onMat: [p1], begin: true })
    await run([
      ['"yes"', () => (showRangking.value = 'yes'), 'ranking'],
      ['no such group', () => (classifiedChoice.value = 'NONE'), 'live'],
      ['the group back', () => (classifiedChoice.value = 'KADET'), 'ranking'],
    ])
  })

  it('opening while "yes" and full screen are set applies neither', async () => {
    await open({ onMat: [p1], begin: true, ranking: 'yes', fullScreen: true })
    expect(screen()).toBe('live')
    expect(fullScreenCalls).toEqual([])
    mediaFullScreen.value = false
    await settle()
    mediaFullScreen.value = true
    await settle()
    expect(fullScreenCalls).toEqual([{ value: false }, { value: true }])
  })

  it('a refused full-screen switch is logged and changes nothing else', async () => {
    await open({ onMat: [p1] })
    setBridgeForTests((cmd, args) =>
      cmd === 'window|set_fullscreen' ? Promise.reject(new Error('refused')) : host.invoke(cmd, args),
    )
    mediaFullScreen.value = true
    await settle()
    expect(console.error).toHaveBeenCalledWith(new Error('refused'))
    expect(screen()).toBe('enter')
  })

  it('running time: started at opening while the show runs, reset on every change of the show', async () => {
    await open({ onMat: [p1], begin: true })
    await settle(3000)
    expect(mediaStopwatch.value).toBe(3)
    beginScoring.value = false
    await settle(2000)
    expect(mediaStopwatch.value).toBe(0)
    beginScoring.value = true
    await settle(1000)
    expect(mediaStopwatch.value).toBe(1)
  })

  it('opening loads the details of the participant on the mat after 2 s; marks nobody sent for this performance store and show nothing', async () => {
    for (const e of roundMarks())
      host.query(
        'INSERT INTO participant_score_detail (participant_id, event_id, order_round, key_label, user_id, type_score, label_score, value_score) VALUES ($1, $2, $3, $4, $5, $6, $7, $8)',
        [e.participant_id, e.event_id, e.order_round, e.key_label, e.user_id, e.type_score, e.label_score, e.value_score],
      )
    await open({ onMat: [p1], begin: true })
    await settle(1999)
    expect(store().participantScoreDetail).toEqual([])
    await settle(1)
    expect(store().participantScoreDetail).toHaveLength(6)
    // A call alone never changes a stored score.
    expect(stored()).toEqual([])
    expect(liveProps.participantScoreDetail).toEqual([])
  })

  it('only the current round reaches the board and the result; a change of round stores nothing by itself', async () => {
    await open({ onMat: [p1], begin: true })
    await settle(2000)
    await arrive(roundMarks('p1', 2))
    expect(liveProps.participantScoreDetail).toEqual([])
    expect(stored()).toEqual([])
    orderRound.value = 2
    await settle(5000)
    // Round 2 is a performance of its own: the marks sent before it count for none.
    expect(store().participantScoreDetail).toHaveLength(6)
    expect(liveProps.participantScoreDetail).toEqual([])
    expect(stored()).toEqual([])
    await arrive(marks('p1', 2, [2.7], [4.1]).slice(0, 2))
    expect(stored()).toEqual([])
    expect(liveProps.participantScoreDetail).toHaveLength(2)
    await arrive(marks('p1', 2, [0, 2.6, 2.9], [0, 4.1, 4.3]).slice(2))
    expect(stored()).toEqual([{ participant_id: 'p1', order_round: 2, final_score: 6.8, first_score: null, second_score: null }])
  })

  it.each(['tkd-poomsae-battle', 'tkd-poomsae-battle-two'])(
    '%s: no result screen after a save; the time stops at 2 s',
    async (mode) => {
      const two = mode.endsWith('two')
      await open({ mode, onMat: [on(p1, two ? 11 : 10), on(p2, two ? 11 : 10)], begin: true, prefix: two ? 'first' : null })
      expect(mediaStopwatch.value).toBe(0)
      await settle(3000)
      expect(mediaStopwatch.value).toBe(3)
      await arrive(roundMarks('p2', 1, two ? 'first' : 'final').slice(0, 4))
      expect(stored()).toEqual([])
      await arrive(roundMarks('p2', 1, two ? 'first' : 'final').slice(4))
      await settle(2000)
      expect(screen()).toBe('live')
      expect(mediaStopwatch.value).toBe(5)
      await settle(5000)
      expect(mediaStopwatch.value).toBe(5)
      expect(screen()).toBe('live')
      expect(stored()).toEqual([
        two
          ? { participant_id: 'p2', order_round: 1, final_score: null, first_score: 6.7, second_score: null }
          : { participant_id: 'p2', order_round: 1, final_score: 6.7, first_score: null, second_score: null },
      ])
    },
  )

  it("battle opening and every call load each competitor's details afresh, one after the other", async () => {
    host.query(
      'INSERT INTO participant_score_detail (participant_id, event_id, order_round, key_label, user_id, type_score, label_score, value_score) VALUES ($1, $2, 1, $3, $4, $5, $6, $7)',
      ['p2', eventId, 'accuracy_score', '100001', 'final', 'A', 3],
    )
    await open({ mode: 'tkd-poomsae-battle', onMat: [p1, p2], begin: true })
    expect(store().participantScoreDetail.map((e) => e.participant_id)).toEqual(['p2'])
    activeInCourtPersist.value = [p2, p1]
    await settle()
    expect(store().participantScoreDetail.map((e) => e.participant_id)).toEqual(['p2'])
  })

  it('a round deleted elsewhere does not come back when its participant is called again', async () => {
    await open({ onMat: [p1], begin: true })
    await settle(2000)
    await arrive(roundMarks())
    await settle(2000)
    expect(screen()).toBe('result')
    // The operator deletes the round with its details, then calls another participant and this one again.
    host.query('DELETE FROM participant_score WHERE participant_id = $1 AND order_round = 1', ['p1'])
    host.query('DELETE FROM participant_score_detail WHERE participant_id = $1 AND order_round = 1', ['p1'])
    await call([p2])
    await startShow()
    await settle(2500)
    await call([p1])
    await startShow()
    await settle(2500)
    expect(store().participantScoreDetail).toEqual([])
    expect(screen()).toBe('live')
    expect(stored()).toEqual([])
    await arrive(marks('p1', 1, [3, 3, 3], [4, 4, 4]))
    await settle(2000)
    expect(stored()).toEqual([{ participant_id: 'p1', order_round: 1, final_score: 7, first_score: null, second_score: null }])
    expect(wrapper!.find('[data-part=total] [data-part=value]').text()).toBe('7.000')
  })

  it('a write that is refused merges nothing and sets no timer', async () => {
    await open({ onMat: [p1], begin: true })
    await settle(2000)
    host.failWhen('sql|execute', (args) =>
      String(args.query).startsWith('INSERT INTO participant_score (') ? 'disk full' : null,
    )
    await arrive(roundMarks())
    await settle(20000)
    expect(screen()).toBe('live')
    expect(stored()).toEqual([])
    expect(mediaStopwatch.value).toBe(22)
    expect(store().participants.every((p) => p.scores?.length === 0)).toBe(true)
  })
})

// The console writes a call one setting at a time: the poomsae and the stop of
// the show, then (after its database write) the rows with their codes.
// As the console calls: the poomsae and the stop first, then the rows with a new stamp.
let stamps = 0
async function call(rows: ParticipantRow[], prefix: string | null = null) {
  prefixStorage.value = prefix
  beginScoring.value = false
  await settle()
  activeInCourtPersist.value = rows
  matCallStamp.value = nextCallStamp(matCallStamp.value, Date.now(), String(++stamps))
  await settle()
}
async function startShow() {
  beginScoring.value = true
  await settle()
}
const row = (participant_id: string, order_round: number, scores: Record<string, number | null>) => ({
  participant_id,
  order_round,
  final_score: null,
  first_score: null,
  second_score: null,
  ...scores,
})
const refereesListed = () => [...new Set(store().participantScoreDetail.map((e) => e.user_id))].sort()
const total = () => wrapper!.find('[data-screen=result] [data-part=total] [data-part=value]').text()

describe.skipIf(!sqliteAvailable)('MediaView: every round score stays with its call', { timeout: 60_000 }, () => {
  it('the next participant called within 2 s of a stored round: the earlier read and result do nothing', async () => {
    await open()
    await call([on(p2, 10)])
    await startShow()
    await arrive(marks('p2', 1, [3, 3, 3], [4, 4, 4]))
    expect(stored()).toEqual([row('p2', 1, { final_score: 7 })])
    await settle(500)
    await call([on(p3, 10)])
    await startShow()
    // The read scheduled at the earlier call and the earlier save's steps come due now.
    await run([['past every step of the earlier call', () => settle(5000), 'live']])
    expect(stored()).toEqual([row('p2', 1, { final_score: 7 })])
    expect(mediaStopwatch.value).toBe(5)
    await arrive(roundMarks('p3'))
    expect(stored()).toEqual([row('p2', 1, { final_score: 7 }), row('p3', 1, { final_score: 6.7 })])
    await run([['the new result at 2 s', () => settle(2000), 'result']])
    expect(total()).toBe('6.700')
    expect(wrapper!.find('[data-screen=result]').text()).toContain('Atlet 3')
  })

  it('two poomsae: calling the next one for "first" after a "second", and a reset, leave the stored rows whole', async () => {
    await open({ mode: 'tkd-poomsae-two' })
    await call([on(p1, 11)], 'first')
    await startShow()
    await arrive(roundMarks('p1', 1, 'first'))
    await settle(2000)
    await call([on(p1, 12)], 'second')
    await startShow()
    await arrive(marks('p1', 1, [3, 3, 3], [4, 4, 4], 'second'))
    const whole = row('p1', 1, { first_score: 6.7, second_score: 7, final_score: 6.85 })
    expect(stored()).toEqual([whole])
    await settle(500)
    await call([on(p2, 11)], 'first')
    expect(stored()).toEqual([whole])
    await startShow()
    await run([["past the earlier call's result and summary", () => settle(6000), 'live']])
    await arrive(marks('p2', 1, [3, 3, 3], [4, 4, 4], 'first'))
    const first = row('p2', 1, { first_score: 7 })
    expect(stored()).toEqual([whole, first])
    await run([['its own result', () => settle(2000), 'result']])
    expect(total()).toBe('7.000')
    expect(toastError).not.toHaveBeenCalled()
    // The operator clears the settings with the participant on the mat.
    resetSettings()
    await settle(6000)
    expect(stored()).toEqual([whole, first])
  })

  it('battle over two poomsae: the next battle called for "first" stores nothing for the one before', async () => {
    await open({ mode: 'tkd-poomsae-battle-two', realBoard: true })
    for (const prefix of ['first', 'second'] as const) {
      const code = prefix === 'first' ? 11 : 12
      await call([on(p1, code), on(p2, code)], prefix)
      await startShow()
      await arrive([...marks('p1', 1, [3, 3, 3], [4, 4, 4], prefix), ...marks('p2', 1, [2, 2, 2], [4, 4, 4], prefix)])
      await settle(3000)
    }
    const before = [
      row('p1', 1, { first_score: 7, second_score: 7, final_score: 7 }),
      row('p2', 1, { first_score: 6, second_score: 6, final_score: 6 }),
    ]
    expect(stored()).toEqual(before)
    await call([on(p3, 11), on(p4, 11)], 'first')
    await startShow()
    await settle(6000)
    expect(stored()).toEqual(before)
    expect(wrapper!.find('[data-board=battle]').text()).toContain('Atlet 3')
  })

  it.each(['yes', '10'])('ranking "%s" up: marks sent meanwhile are stored and the ranking follows them', async (choice) => {
    await open({ onMat: [on(p1, 10)], begin: true, ranking: choice })
    await settle(2000)
    const line = () => wrapper!.findAll('[data-part=ranking-line]').find((l) => l.text().includes('Atlet 1'))
    if (choice === 'yes') {
      showRangking.value = 'no'
      await settle()
      showRangking.value = 'yes'
      await settle()
      expect(screen()).toBe('ranking')
      await arrive(roundMarks('p1'))
      expect(stored()).toEqual([row('p1', 1, { final_score: 6.7 })])
      await settle(20000)
      expect(screen()).toBe('ranking')
      expect(line()?.find('[data-part=score]').text()).toBe('6.700')
      showRangking.value = 'no'
      await settle()
      expect(screen()).toBe('result')
    } else {
      await arrive(roundMarks('p1'))
      await run([['the ranking from 5 s', () => settle(5000), 'ranking']])
      // A referee corrects a mark while the ranking shows.
      await arrive(marks('p1', 1, [2.7], [4.1]).slice(0, 2))
      expect(stored()).toEqual([row('p1', 1, { final_score: 6.8 })])
      expect(screen()).toBe('ranking')
      expect(line()?.find('[data-part=score]').text()).toBe('6.800')
      await run([['after the last period, the corrected result', () => settle(20000), 'result']])
      expect(total()).toBe('6.800')
    }
  })

  it('the same participant called again performs anew: live board, new marks stored, new result', async () => {
    await open()
    await call([on(p1, 10)])
    await startShow()
    await arrive(roundMarks('p1'))
    await run([['the first result', () => settle(2000), 'result']])
    await call([{ ...on(p1, 10), scores: [{ participant_id: 'p1', event_id: eventId, order_round: 1, final_score: 6.7 }] }])
    await run([
      ['the show starts again: the live board', () => startShow(), 'live'],
      // The read of the call stores the earlier marks again, and shows nothing of them.
      ['past the read of the call', () => settle(5000), 'live'],
    ])
    expect(stored()).toEqual([row('p1', 1, { final_score: 6.7 })])
    expect(mediaStopwatch.value).toBe(5)
    await arrive(marks('p1', 1, [3, 3, 3], [4, 4, 4]))
    expect(stored()).toEqual([row('p1', 1, { final_score: 7 })])
    await run([['the new result', () => settle(2000), 'result']])
    expect(total()).toBe('7.000')
  })

  it("a referee's correction after the result is up is stored and shown", async () => {
    await open({ onMat: [on(p1, 10)], begin: true })
    await settle(2000)
    await arrive(roundMarks('p1'))
    await run([['the result', () => settle(2000), 'result']])
    await arrive(marks('p1', 1, [2.7], [4.1]).slice(0, 2))
    expect(stored()).toEqual([row('p1', 1, { final_score: 6.8 })])
    await run([['the corrected result 2 s later', () => settle(2000), 'result']])
    expect(total()).toBe('6.800')
    const kept = host.query<{ value_score: number }>(
      "SELECT value_score FROM participant_score_detail WHERE participant_id = 'p1' AND user_id = '100001' AND key_label = 'accuracy_score'",
    )
    expect(kept).toEqual([{ value_score: 2.7 }])
  })

  it("a battle called again after one competitor's round was deleted does not store that round again", async () => {
    // An earlier performance of the second competitor, in storage before the window opens.
    storeDetails(roundMarks('p2'))
    host.query('INSERT INTO participant_score (participant_id, event_id, order_round, final_score) VALUES ($1, $2, 1, 6.7)', [
      'p2',
      eventId,
    ])
    await open({ mode: 'tkd-poomsae-battle', onMat: [on(p1, 10), on(p2, 10)], begin: true, realBoard: true })
    expect(store().participantScoreDetail).toHaveLength(6)
    // The console deletes the round with its details, then calls the same battle again.
    host.query('DELETE FROM participant_score WHERE participant_id = $1', ['p2'])
    host.query('DELETE FROM participant_score_detail WHERE participant_id = $1', ['p2'])
    await call([on(p1, 10), { ...on(p2, 10), scores: [] }])
    await startShow()
    await settle(5000)
    expect(stored()).toEqual([])
    expect(store().participantScoreDetail).toEqual([])
  })

  it('a call half written shows nothing computed from it', async () => {
    await open({ mode: 'tkd-poomsae-two', onMat: [on(p1, 11)], begin: true, prefix: 'first' })
    expect(screen()).toBe('live')
    // The poomsae of the next call has arrived, its rows not yet.
    prefixStorage.value = 'second'
    await settle()
    expect(screen()).toBe('enter')
    activeInCourtPersist.value = [on(p1, 12)]
    await settle()
    expect(screen()).toBe('live')
  })

  it("a referee's message while the call's read is out counts with the marks sent before it", async () => {
    await open()
    // The read of the call's details answers 500 ms late.
    setBridgeForTests((cmd, args) =>
      cmd === 'sql|select' && String(args.query).includes('participant_score_detail')
        ? new Promise((resolve) => setTimeout(() => resolve(host.invoke(cmd, args)), 500))
        : host.invoke(cmd, args),
    )
    await call([on(p3, 10)])
    await startShow()
    await settle(1500)
    await arrive(roundMarks('p3').slice(0, 4))
    await settle(700)
    await arrive(roundMarks('p3').slice(4))
    // The round score is worked out from storage, whose read answers late too.
    await settle(600)
    expect(stored()).toEqual([row('p3', 1, { final_score: 6.7 })])
    await run([['its result at 2 s', () => settle(2000), 'result']])
    expect(total()).toBe('6.700')
    expect(refereesListed()).toEqual(['100001', '100002', '100003'])
  })
})

// A window opened or reloaded later, on the same local storage and database.
async function reopen() {
  wrapper?.unmount()
  setActivePinia((pinia = createPinia()))
  store().participants = [p1, p2, p3, p4]
  resetStopwatch()
  liveProps = {}
  wrapper = mount(MediaView, {
    props: { dataWs: null },
    global: { plugins: [pinia], stubs: { MediaParticipantStart: LiveBoard } },
  })
  await settle()
}
// A call as the console's window makes it: each setting reaches this window
// by its storage event, which carries nothing when the text is unchanged.
function fromConsole(key: string, text: string) {
  const oldValue = localStorage.getItem(key)
  localStorage.setItem(key, text)
  window.dispatchEvent(new StorageEvent('storage', { key, oldValue, newValue: text, storageArea: localStorage }))
}
async function callFromConsole(rows: ParticipantRow[]) {
  fromConsole('beginScoring', 'false')
  await settle()
  fromConsole('activeInCourtPersist', JSON.stringify(rows))
  fromConsole('matCallStamp', nextCallStamp(localStorage.getItem('matCallStamp'), Date.now(), String(++stamps)))
  await settle()
}
const boardReferees = () => [...new Set((liveProps.participantScoreDetail ?? []).map((e) => e.user_id))].sort()
const oneReferee = (entries: ScoreDetailEntry[], id: string) => entries.filter((e) => e.user_id === id)

describe.skipIf(!sqliteAvailable)('MediaView: a performance is scored from its own marks', { timeout: 60_000 }, () => {
  it('the same rows called again after their round was deleted: a new call, and one referee completes nothing', async () => {
    await open()
    await call([on(p1, 10)])
    await startShow()
    await arrive(roundMarks())
    await run([['the result', () => settle(2000), 'result']])
    host.query('DELETE FROM participant_score WHERE participant_id = $1 AND order_round = 1', ['p1'])
    host.query('DELETE FROM participant_score_detail WHERE participant_id = $1 AND order_round = 1', ['p1'])
    // Replay: the rows are written with the same text, only the stamp is new.
    await callFromConsole([on(p1, 10)])
    await run([['the show starts', () => startShow(), 'live']])
    await settle(2500)
    expect(store().participantScoreDetail).toEqual([])
    await arrive(oneReferee(marks('p1', 1, [3, 3, 3], [4, 4, 4]), '100001'))
    await run([['one referee of three', () => settle(5000), 'live']])
    expect(stored()).toEqual([])
    expect(mediaStopwatch.value).toBe(7)
    expect(boardReferees()).toEqual(['100001'])
  })

  it("a re-performance: the others' earlier marks complete no set until each has sent again", async () => {
    await open()
    await call([on(p1, 10)])
    await startShow()
    await arrive(roundMarks())
    await run([['the first result', () => settle(2000), 'result']])
    await call([on(p1, 10)])
    await startShow()
    await settle(2500)
    // Storage still holds the earlier marks; the board shows none of them.
    expect(store().participantScoreDetail).toHaveLength(6)
    expect(boardReferees()).toEqual([])
    const again = marks('p1', 1, [3, 3, 3], [4, 4, 4])
    await arrive(oneReferee(again, '100001'))
    await run([['one referee sent anew', () => settle(3000), 'live']])
    expect(stored()).toEqual([row('p1', 1, { final_score: 6.7 })])
    expect(mediaStopwatch.value).toBe(5)
    expect(boardReferees()).toEqual(['100001'])
    await arrive(again.filter((e) => e.user_id !== '100001'))
    await settle(100)
    expect(stored()).toEqual([row('p1', 1, { final_score: 7 })])
    await run([['the new result', () => settle(2000), 'result']])
    expect(total()).toBe('7.000')
  })

  it('the clock set back between two calls: the next call is scored from its marks and its result shows', async () => {
    await open()
    await call([on(p2, 10)])
    await startShow()
    await arrive(marks('p2', 1, [3, 3, 3], [4, 4, 4]))
    await run([['the first result', () => settle(2000), 'result']])
    vi.setSystemTime(Date.now() - 60_000)
    await call([on(p1, 10)])
    await run([['the show starts', () => startShow(), 'live']])
    await settle(1000)
    await arrive(roundMarks())
    await run([
      ['just before 2 s', () => settle(1999), 'live'],
      ['at 2 s', () => settle(1), 'result'],
    ])
    expect(total()).toBe('6.700')
    expect(stored()).toEqual([row('p1', 1, { final_score: 6.7 }), row('p2', 1, { final_score: 7 })])
    const stopped = mediaStopwatch.value
    await settle(3000)
    expect(mediaStopwatch.value).toBe(stopped)
  })

  it('two poomsae: calling a participant again for "first" with no referee sending leaves the stored row whole', async () => {
    await open({ mode: 'tkd-poomsae-two' })
    await call([on(p1, 11)], 'first')
    await startShow()
    await arrive(roundMarks('p1', 1, 'first'))
    await settle(2500)
    await call([on(p1, 12)], 'second')
    await startShow()
    await arrive(marks('p1', 1, [3, 3, 3], [4, 4, 4], 'second'))
    await settle(100)
    expect(stored()).toEqual([row('p1', 1, { first_score: 6.7, second_score: 7, final_score: 6.85 })])
    await call([on(p2, 11)], 'first')
    await startShow()
    await call([on(p1, 11)], 'first')
    await startShow()
    await settle(6000)
    expect(stored()).toEqual([row('p1', 1, { first_score: 6.7, second_score: 7, final_score: 6.85 })])
  })

  it('the show stopped as the athlete finishes: the marks sent meanwhile are stored and the result is up at the start', async () => {
    await open()
    await call([on(p1, 10)])
    await startShow()
    await settle(3000)
    beginScoring.value = false
    await settle()
    await arrive(roundMarks())
    await settle(100)
    expect(stored()).toEqual([row('p1', 1, { final_score: 6.7 })])
    await settle(2000)
    await run([['the show starts again: the result', () => startShow(), 'result']])
    expect(total()).toBe('6.700')
    await settle(3000)
    expect(mediaStopwatch.value).toBe(0)
  })

  it("a referee's marks for the participant called before complete that performance, and nothing of the one on the mat", async () => {
    await open()
    await call([on(p1, 10)])
    await startShow()
    const late = roundMarks()
    await arrive(late.filter((e) => e.user_id !== '100003'))
    await call([on(p2, 10)])
    await startShow()
    await arrive(oneReferee(late, '100003'))
    await settle(100)
    expect(stored()).toEqual([row('p1', 1, { final_score: 6.7 })])
    await run([["the next one's board stays", () => settle(3000), 'live']])
    expect(mediaStopwatch.value).toBe(3)
    expect(boardReferees()).toEqual([])
  })

  it('a window opened while a result is up shows it at once with the time stopped; one opened mid-performance counts what was sent', async () => {
    await open()
    await call([on(p1, 10)])
    await startShow()
    await arrive(roundMarks().filter((e) => e.user_id !== '100003'))
    await reopen()
    expect(screen()).toBe('live')
    await settle(2500)
    expect(boardReferees()).toEqual(['100001', '100002'])
    await arrive(oneReferee(roundMarks(), '100003'))
    await settle(100)
    expect(stored()).toEqual([row('p1', 1, { final_score: 6.7 })])
    await settle(2500)
    expect(screen()).toBe('result')
    await reopen()
    await settle(100)
    expect(screen()).toBe('result')
    expect(total()).toBe('6.700')
    await settle(3000)
    expect(mediaStopwatch.value).toBe(0)
  })

  it('only marks storage took count: an entry the database refuses and a mark that is not a number', async () => {
    await open()
    await call([on(p1, 10)])
    await startShow()
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const sent = roundMarks().map((e) =>
      e.user_id === '100002' && e.key_label === 'presentation_score' ? { ...e, label_score: undefined } : e,
    )
    await arrive(sent.filter((e) => e.user_id !== '100003'))
    for (const value of ['abc', { n: 1 }, true, null])
      await arrive(oneReferee(roundMarks(), '100003').map((e) => ({ ...e, value_score: value as unknown as number })))
    await settle(3000)
    expect(stored()).toEqual([])
    expect(warn).toHaveBeenCalledTimes(4)
    const kept = () =>
      host
        .query<{ user_id: string; key_label: string; value_score: number }>(
          "SELECT user_id, key_label, value_score FROM participant_score_detail WHERE participant_id = 'p1' ORDER BY user_id, key_label",
        )
        .map((e) => `${e.user_id} ${e.key_label} ${e.value_score}`)
    expect(kept()).toEqual(['100001 accuracy_score 2.5', '100001 presentation_score 4', '100002 accuracy_score 2.6'])
    expect(liveProps.participantScoreDetail).toHaveLength(3)
    // The round score is the one the stored marks give: presentation 4.0, none and 4.3 leave 4.3.
    await arrive(oneReferee(roundMarks(), '100003'))
    await settle(100)
    expect(stored()).toEqual([row('p1', 1, { final_score: 6.9 })])
    // The refused mark sent again and stored this time.
    await arrive(oneReferee(roundMarks(), '100002'))
    await settle(100)
    expect(stored()).toEqual([row('p1', 1, { final_score: 6.7 })])
  })

  it('"yes", then "10": the ranking ends with the period after the stored round', async () => {
    await open()
    await call([on(p1, 10)])
    await startShow()
    showRangking.value = 'yes'
    await settle()
    showRangking.value = '10'
    await settle()
    expect(screen()).toBe('ranking')
    await arrive(roundMarks())
    await run([
      ['during the period', () => settle(14900), 'ranking'],
      ['past its end', () => settle(200), 'result'],
    ])
  })
})
