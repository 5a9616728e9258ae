import { mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h, nextTick, ref } from 'vue'
import {
  chooseDataSource,
  dataMasterStore,
  id_event,
  modeScoring,
  poomsaeName,
  prefixStorage,
  resetStopwatch,
  startStopwatch,
  type ParticipantRow,
  type RefereeRecord,
  type ScoreDetailEntry,
} from '@/data'
import BattlePoomsaeStart from './BattlePoomsaeStart.vue'
import FreeStylePoomsaeStar from './FreeStylePoomsaeStar.vue'
import { buildScoreMessage } from './liveMessages'
import MediaFooter from './MediaFooter.vue'
import MediaHeader from './MediaHeader.vue'
import MediaParticipantStart from './MediaParticipantStart.vue'
import MediaTimer from './MediaTimer.vue'
import OnePoomsaeStart from './OnePoomsaeStart.vue'
import { mediaChannelName, scoreFailureText } from './receiveScore'

const referees: RefereeRecord[] = [
  { id: '111111', name: 'Budi' },
  { id: '222222', name: 'Sari' },
  { id: '333333', name: 'Tono' },
]
const ids = referees.map((referee) => referee.id)

const entry = (
  user_id: string,
  key_label: string,
  value_score: number | null,
  extra: Partial<ScoreDetailEntry> = {},
): ScoreDetailEntry => ({
  participant_id: 'p1',
  event_id: 'e1',
  order_round: 1,
  key_label,
  label_score: key_label,
  value_score,
  user_id,
  type_score: 'final',
  ...extra,
})

// Column of marks per row of a marks table, as shown.
function shownMarks(wrapper: VueWrapper): Record<string, string[]> {
  return Object.fromEntries(
    wrapper
      .findAll('[data-row]')
      .map((row) => [row.attributes('data-row'), row.findAll('[data-mark]').map((mark) => mark.text())]),
  )
}

beforeEach(() => {
  localStorage.clear()
  setActivePinia(createPinia())
})
afterEach(() => {
  vi.useRealTimers()
  vi.unstubAllGlobals()
  vi.restoreAllMocks()
  chooseDataSource(null)
  resetStopwatch()
})

describe('one-poomsae table', () => {
  it('shows the registered referees in order with each newest mark (a correction replaces the mark), "-" for none or 0', () => {
    const wrapper = mount(OnePoomsaeStart, {
      props: {
        referee: referees,
        participantScoreDetail: [
          entry('222222', 'accuracy_score', 3.1),
          entry('111111', 'accuracy_score', 2.5),
          entry('111111', 'sp_score', 0),
          entry('111111', 'sr_score', 1.25),
          entry('111111', 'accuracy_score', 2.9),
          entry('999999', 'ee_score', 1.9),
        ],
      },
    })
    expect(wrapper.findAll('[data-referee]').map((cell) => cell.text())).toEqual(['Budi', 'Sari', 'Tono'])
    expect(wrapper.findAll('[data-row] td:first-child').map((cell) => cell.text())).toEqual([
      'Accuracy',
      'Presentation 1',
      'Presentation 2',
      'Presentation 3',
    ])
    expect(shownMarks(wrapper)).toEqual({
      accuracy_score: ['2.90', '3.10', '-'],
      sp_score: ['-', '-', '-'],
      sr_score: ['1.25', '-', '-'],
      ee_score: ['-', '-', '-'],
    })
  })

  it('with a current poomsae shows only its entries', () => {
    const wrapper = mount(OnePoomsaeStart, {
      props: {
        referee: referees,
        prefixStorage: 'second',
        participantScoreDetail: [
          entry('111111', 'accuracy_score', 2.1, { type_score: 'first' }),
          entry('111111', 'accuracy_score', 2.2, { type_score: 'second' }),
          entry('222222', 'accuracy_score', 2.3, { type_score: 'first' }),
          entry('333333', 'accuracy_score', 2.4, { type_score: 'final' }),
        ],
      },
    })
    expect(shownMarks(wrapper).accuracy_score).toEqual(['2.20', '-', '-'])
  })

  it('sets the marks in the digit font at the given size', () => {
    const wrapper = mount(OnePoomsaeStart, { props: { referee: referees, participantScoreDetail: [], fontSizeScore: '1rem' } })
    const mark = wrapper.find('[data-mark]')
    expect(mark.classes()).toContain('digital-clock-font')
    expect(mark.attributes('style')).toContain('font-size: 1rem')
  })
})

describe('free-style table', () => {
  it('shows its own rows over every entry, poomsae aside', () => {
    const wrapper = mount(FreeStylePoomsaeStar, {
      props: {
        referee: referees.slice(0, 2),
        participantScoreDetail: [
          entry('111111', 'presentation_score', 5.5, { type_score: 'second' }),
          entry('222222', 'deductions_score', -0.3),
        ],
      },
    })
    expect(wrapper.findAll('[data-row] td:first-child').map((cell) => cell.text())).toEqual([
      'Technical Skills',
      'Presentation',
      'D & P',
    ])
    expect(shownMarks(wrapper)).toEqual({
      accuracy_score: ['-', '-'],
      presentation_score: ['5.50', '-'],
      deductions_score: ['-', '-0.30'],
    })
    expect(wrapper.find('[data-referee]').classes()).toContain('font-normal')
  })
})

describe('header, footer and timer', () => {
  const rows: ParticipantRow[] = [
    {
      id_participant: 'p1',
      participant_no: '7',
      participant_name: 'Ayu',
      participant_club: 'Garuda',
      participant_class: 'JUNIOR',
    },
    {
      id_participant: 'p2',
      participant_no: '9',
      participant_name: 'Bima',
      participant_club: 'Elang',
      participant_class: 'JUNIOR',
    },
  ]

  it.each([
    { mode: 'tkd-poomsae-single', circles: ['7'], name: 'Ayu', club: 'Garuda', logos: 1 },
    { mode: 'tkd-poomsae-battle-two', circles: ['7', '9'], name: undefined, club: undefined, logos: 1 },
  ])('$mode header', ({ mode, circles, name, club, logos }) => {
    const wrapper = mount(MediaHeader, { props: { modeScoring: mode, participant: rows } })
    expect(wrapper.findAll('[data-number-circle]').map((circle) => circle.text())).toEqual(circles)
    expect(wrapper.find('[data-name]').exists() ? wrapper.find('[data-name]').text() : undefined).toBe(name)
    expect(wrapper.find('[data-club]').exists() ? wrapper.find('[data-club]').text() : undefined).toBe(club)
    expect(wrapper.findAll('[data-logo]')).toHaveLength(logos)
    expect(wrapper.find('[data-class]').exists()).toBe(mode.includes('battle'))
  })

  it('sizes follow the window unless given', () => {
    const fallback = mount(MediaHeader, { props: { modeScoring: 'tkd-poomsae-single', participant: rows } })
    expect(fallback.classes()).toEqual(expect.arrayContaining(['text-[1rem]', 'md:text-[2rem]', 'lg:text-[3rem]']))
    const given = mount(MediaHeader, {
      props: { modeScoring: 'tkd-poomsae-single', participant: rows, fontSize: '2rem', circleSize: '2.5rem' },
    })
    expect(given.attributes('style')).toContain('font-size: 2rem')
    expect(given.find('[data-number-circle]').attributes('style')).toContain('width: 2.5rem')
  })

  it.each([
    [null, undefined],
    ['first', 'FIRST POOMSAE'],
    ['second', 'SECOND POOMSAE'],
  ])('footer with poomsae %s', (prefix, pill) => {
    const wrapper = mount(MediaFooter, {
      props: { modeScoring: 'tkd-poomsae-two', participant: rows, poomsaeName: 'Taegeuk (1) Il Jang', prefixStorage: prefix },
    })
    expect(wrapper.find('[data-class]').text()).toBe('JUNIOR')
    expect(wrapper.find('[data-poomsae-name]').text()).toBe('TAEGEUK (1) IL JANG')
    expect(wrapper.find('[data-poomsae-pill]').exists() ? wrapper.find('[data-poomsae-pill]').text() : undefined).toBe(pill)
    expect(wrapper.find('[data-timer]').text()).toBe('00:00')
  })

  it.each([
    [59, '00:59'],
    [60, '01:00'],
    [3725, '62:05'],
  ])('running time after %i s reads %s', async (seconds, text) => {
    vi.useFakeTimers()
    const wrapper = mount(MediaTimer)
    startStopwatch()
    vi.advanceTimersByTime(seconds * 1000)
    await nextTick()
    expect(wrapper.text()).toBe(text)
    expect(wrapper.attributes('style')).toContain('font-size: 5rem')
  })
})

describe('battle board', () => {
  const blue: ParticipantRow = { id_participant: 'blue', participant_name: 'Ayu', participant_club: 'Garuda' }
  const red: ParticipantRow = { id_participant: 'red', participant_name: 'Bima', participant_club: 'Elang' }

  // Three referees with equal marks give exactly that final.
  const scored = (participant_id: string, accuracy: number, presentation: number, type_score = 'final') =>
    ids.flatMap((user_id) => [
      entry(user_id, 'accuracy_score', accuracy, { participant_id, type_score }),
      entry(user_id, 'presentation_score', presentation, { participant_id, type_score }),
    ])

  const mountBattle = (props: Record<string, unknown>) =>
    mount(BattlePoomsaeStart, { props: { participant: [blue, red], referee: referees, participantScoreDetail: [], ...props } })

  const figures = (wrapper: VueWrapper) =>
    ['left', 'right'].map((side) => {
      const cell = wrapper.find(`[data-result="${side}"]`)
      return {
        figure: cell.find('[data-figure]').text(),
        muted: cell.find('[data-figure]').classes('text-muted-foreground'),
        win: cell.find('[data-win]').exists(),
      }
    })

  it('puts the second competitor on the left in red, the first on the right in blue', () => {
    const wrapper = mountBattle({ participantScoreDetail: [...scored('blue', 3, 4), ...scored('red', 2.5, 4)] })
    expect(wrapper.findAll('[data-names]').map((cell) => cell.text())).toEqual(['BimaElang', 'AyuGaruda'])
    const firstRow = wrapper.find('[data-referee-row="111111"]')
    expect(firstRow.findAll('td').map((cell) => cell.text())).toEqual(['2.50', '4.00', 'Budi', '3.00', '4.00'])
    expect(firstRow.find('[data-side="left"]').classes()).toContain('bg-red-400')
    expect(firstRow.find('[data-side="right"]').classes()).toContain('bg-blue-400')
    expect(wrapper.find('[data-referee-name]').classes()).toContain('uppercase')
  })

  it('swapped, the first competitor stands on the left in blue', () => {
    const wrapper = mountBattle({ isRotate: true, participantScoreDetail: scored('blue', 3, 4) })
    expect(wrapper.find('[data-names="left"]').text()).toBe('AyuGaruda')
    expect(wrapper.find('[data-side="left"]').classes()).toContain('bg-blue-400')
    expect(wrapper.find('[data-side="left"]').text()).toBe('3.00')
  })

  it.each([
    {
      name: 'no marks',
      left: null,
      right: null,
      expected: [
        ['-', true, false],
        ['-', true, false],
      ],
    },
    {
      name: 'only one side complete',
      left: [3.2, 4],
      right: null,
      expected: [
        ['7.200', true, false],
        ['-', true, false],
      ],
    },
    {
      name: 'left 7.200 against right 7.100',
      left: [3.2, 4],
      right: [3.1, 4],
      expected: [
        ['7.200', false, true],
        ['7.100', true, false],
      ],
    },
    {
      name: 'equal finals, the left with more presentation',
      left: [3, 4.2],
      right: [3.1, 4.1],
      expected: [
        ['7.200', false, true],
        ['7.200', true, false],
      ],
    },
    {
      name: 'equal finals and presentation: the right',
      left: [3.2, 4],
      right: [3.2, 4],
      expected: [
        ['7.200', true, false],
        ['7.200', false, true],
      ],
    },
  ])('$name', ({ left, right, expected }) => {
    const participantScoreDetail = [
      ...(left ? scored('red', left[0], left[1]) : []),
      ...(right ? scored('blue', right[0], right[1]) : []),
    ]
    const wrapper = mountBattle({ participantScoreDetail })
    expect(figures(wrapper).map(({ figure, muted, win }) => [figure, muted, win])).toEqual(expected)
    const badge = wrapper.find('[data-win]')
    if (badge.exists()) {
      expect(badge.text()).toBe('WIN')
      expect(badge.classes()).toEqual(expect.arrayContaining(['blink', 'bg-amber-500']))
    }
  })

  it('saves each complete result for its competitor, again at every change', async () => {
    const saveScore = vi.fn()
    const wrapper = mountBattle({ saveScore, participantScoreDetail: scored('blue', 3, 4) })
    expect(saveScore.mock.calls).toEqual([[expect.objectContaining({ final: 7 }), 'blue']])
    await wrapper.setProps({ participantScoreDetail: [...scored('blue', 3, 4), ...scored('red', 3.1, 4)] })
    expect(saveScore.mock.calls.slice(1)).toEqual([
      [expect.objectContaining({ final: 7.1 }), 'red'],
      [expect.objectContaining({ final: 7 }), 'blue'],
    ])
  })

  it('reworks when an entry is pushed into the same list', async () => {
    const saveScore = vi.fn()
    const list = scored('blue', 3, 4).slice(0, 4)
    const store = dataMasterStore()
    store.participantScoreDetail = list
    const wrapper = mountBattle({ saveScore, participantScoreDetail: store.participantScoreDetail })
    expect(saveScore).not.toHaveBeenCalled()
    store.updateParticipantScoreDetail(scored('blue', 3, 4).slice(4))
    await nextTick()
    expect(saveScore).toHaveBeenCalledWith(expect.objectContaining({ final: 7 }), 'blue')
    expect(wrapper.find('[data-result="right"] [data-figure]').text()).toBe('7.000')
  })

  it('a row without an id shows "-" marks and saves nothing', () => {
    const saveScore = vi.fn()
    const wrapper = mount(BattlePoomsaeStart, {
      props: {
        participant: [blue, { participant_name: 'Tanpa' }],
        referee: referees,
        participantScoreDetail: [...scored('blue', 3, 4), ...scored('', 3, 4)],
        saveScore,
      },
    })
    expect(wrapper.findAll('[data-side="left"]').map((cell) => cell.text())).toEqual(Array(6).fill('-'))
    expect(saveScore.mock.calls.map((call) => call[1])).toEqual(['blue'])
  })

  describe('over two poomsae', () => {
    it('first poomsae scored: the figure and "1st:" show it, "2nd:" shows "-", no winner, filed as the first', () => {
      const saveScore = vi.fn()
      const wrapper = mountBattle({
        prefixStorage: 'first',
        saveScore,
        participantScoreDetail: [...scored('blue', 3.125, 4, 'first'), ...scored('red', 3, 4, 'first')],
      })
      const right = wrapper.find('[data-result="right"]')
      expect(right.find('[data-figure]').text()).toBe('7.125')
      expect(right.find('[data-line="1st"]').text()).toBe('1st: 7.125')
      expect(right.find('[data-line="2nd"]').text()).toBe('2nd: -')
      expect(wrapper.find('[data-win]').exists()).toBe(false)
      expect(saveScore.mock.calls).toEqual([
        [expect.objectContaining({ final: 7 }), 'red'],
        [expect.objectContaining({ final: 7.125 }), 'blue'],
      ])
      expect(wrapper.find('[data-poomsae-pill]').text()).toBe('FIRST POOMSAE')
    })

    it('second poomsae: "-" until complete, then the mean; the winner on the means; the first not saved again', async () => {
      const saveScore = vi.fn()
      const firsts = [...scored('blue', 3.125, 4, 'first'), ...scored('red', 3.5, 4, 'first')]
      const wrapper = mountBattle({
        prefixStorage: 'second',
        saveScore,
        participantScoreDetail: [...firsts, ...scored('blue', 3, 4, 'second').slice(0, 4)],
      })
      expect(figures(wrapper).map((side) => side.figure)).toEqual(['-', '-'])
      expect(wrapper.find('[data-result="right"] [data-line="1st"]').text()).toBe('1st: 7.125')
      expect(saveScore).not.toHaveBeenCalled()

      await wrapper.setProps({
        participantScoreDetail: [...firsts, ...scored('blue', 3, 4, 'second'), ...scored('red', 2.5, 4, 'second')],
      })
      expect(figures(wrapper).map(({ figure, win }) => [figure, win])).toEqual([
        ['7.000', false],
        ['7.063', true],
      ])
      expect(wrapper.find('[data-result="right"] [data-line="2nd"]').text()).toBe('2nd: 7.000')
      expect(saveScore.mock.calls).toEqual([
        [expect.objectContaining({ final: 6.5 }), 'red'],
        [expect.objectContaining({ final: 7 }), 'blue'],
      ])
    })

    it('the middle shows the running time at 1.75 times the scale and the poomsae', () => {
      const wrapper = mountBattle({ prefixStorage: 'second', poomsaeName: 'Koryo', fontSizeScore: '1rem' })
      const middle = wrapper.find('[data-middle]')
      expect(middle.find('[data-timer]').attributes('style')).toContain('font-size: 1.75rem')
      expect(middle.find('[data-poomsae-name]').text()).toBe('Koryo')
      expect(wrapper.find('[data-figure]').attributes('style')).toContain('font-size: 2.5rem')
    })
  })
})

describe('live score board', () => {
  const row: ParticipantRow = {
    id_participant: 'p1',
    participant_no: '7',
    participant_name: 'Ayu',
    participant_club: 'Garuda',
    participant_class: 'JUNIOR',
  }
  const other: ParticipantRow = { id_participant: 'p2', participant_no: '9', participant_name: 'Bima', participant_club: 'Elang' }

  const mountBoard = (props: Record<string, unknown> = {}) =>
    mount(MediaParticipantStart, { props: { participant: [row], referee: referees, participantScoreDetail: [], ...props } })

  it.each([
    { name: 'single', mode: 'tkd-poomsae-single', rows: [row], board: 'one-poomsae', footer: true },
    { name: 'two poomsae', mode: 'tkd-poomsae-two', rows: [row], board: 'one-poomsae', footer: true },
    { name: 'free style', mode: 'tkd-poomsae-freestyle', rows: [row], board: 'free-style', footer: true },
    { name: 'battle with one row', mode: 'tkd-poomsae-battle', rows: [row], board: 'one-poomsae', footer: false },
    { name: 'battle with two rows', mode: 'tkd-poomsae-battle-two', rows: [row, other], board: 'battle', footer: false },
  ])('$name: the $board board', ({ mode, rows, board, footer }) => {
    modeScoring.value = mode
    const wrapper = mountBoard({ participant: rows })
    expect(wrapper.find('[data-marks-panel] > [data-board]').attributes('data-board')).toBe(board)
    expect(wrapper.find('[data-media-footer]').exists()).toBe(footer)
    expect(wrapper.find('[data-media-header]').exists()).toBe(true)
  })

  it.each([
    { theme: undefined, gradient: 'from-green-400' },
    { theme: 'blue', gradient: 'from-blue-400' },
    { theme: 'red', gradient: 'dark:from-red-800' },
    { theme: 'dark', gradient: null },
    { theme: 'none', gradient: null },
  ])('panel for mediaTheme $theme', ({ theme, gradient }) => {
    const wrapper = mountBoard(theme ? { mediaTheme: theme } : {})
    const classes = wrapper.find('[data-marks-panel]').classes()
    if (gradient) expect(classes).toEqual(expect.arrayContaining(['bg-linear-35', gradient, 'to-transparent']))
    else expect(classes.some((name) => name.startsWith('bg-linear'))).toBe(false)
  })

  it('the battle board gets a plain panel, the current poomsae and the save', () => {
    modeScoring.value = 'tkd-poomsae-battle-two'
    prefixStorage.value = 'first'
    poomsaeName.value = 'Koryo'
    const saveScore = vi.fn()
    const wrapper = mountBoard({ participant: [row, other], saveScore, mediaTheme: 'red' })
    expect(
      wrapper
        .find('[data-marks-panel]')
        .classes()
        .some((name) => name.startsWith('bg-linear')),
    ).toBe(false)
    const battle = wrapper.findComponent(BattlePoomsaeStart)
    expect(battle.props()).toMatchObject({ prefixStorage: 'first', poomsaeName: 'Koryo', saveScore, isRotate: false })
  })

  describe('receiving marks', () => {
    let posted: unknown[]
    let saves: unknown[][]

    beforeEach(() => {
      id_event.value = 'event-1'
      chooseDataSource('companion')
      posted = []
      saves = []
      let status = true
      vi.stubGlobal(
        'fetch',
        vi.fn(async (_address: string, init: RequestInit) => {
          saves.push(JSON.parse(String(init.body)))
          return new Response(JSON.stringify({ status }), { headers: { 'Content-Type': 'application/json' } })
        }),
      )
      vi.stubGlobal(
        'BroadcastChannel',
        class {
          closed = false
          constructor(readonly name: string) {}
          postMessage(message: unknown) {
            if (this.closed) throw new Error('closed')
            posted.push([this.name, message])
          }
          close() {
            this.closed = true
          }
        },
      )
      refuse = () => (status = false)
    })
    let refuse = () => {}

    const message = (value: number, user = '111111') =>
      buildScoreMessage([
        {
          participant_id: 'p1',
          order_round: 1,
          key_label: 'accuracy_score',
          label_score: 'Accuracy',
          value_score: value,
          user_id: user,
        },
      ])
    const settle = () => new Promise((resolve) => setTimeout(resolve, 0))

    it('handles each changed text once, not the one there before, and lists the filled entries', async () => {
      const store = dataMasterStore()
      const wrapper = mountBoard({ dataWs: message(1) })
      for (const text of [message(2), message(2), 'ping', message(2), 'not json', message(3, '999999')]) {
        vi.spyOn(console, 'error').mockImplementation(() => {})
        await wrapper.setProps({ dataWs: text })
        await settle()
      }
      expect(saves.map((list) => list.map((item) => (item as ScoreDetailEntry).value_score))).toEqual([[2], [2]])
      expect(store.participantScoreDetail.map((item) => [item.value_score, item.event_id, item.type_score])).toEqual([
        [2, 'event-1', 'final'],
        [2, 'event-1', 'final'],
      ])
      expect(posted).toEqual([])
    })

    it('two refusals in a row post the failure text once', async () => {
      refuse()
      const wrapper = mountBoard()
      await wrapper.setProps({ dataWs: message(2) })
      await settle()
      await wrapper.setProps({ dataWs: message(3) })
      await settle()
      expect(saves).toHaveLength(2)
      expect(posted).toEqual([[mediaChannelName, scoreFailureText]])
      expect(dataMasterStore().participantScoreDetail).toEqual([])
    })

    it('handles only what arrives while on screen', async () => {
      const dataWs = ref<string | null>(null)
      const shown = ref(true)
      const Host = defineComponent(
        () => () =>
          shown.value
            ? h(MediaParticipantStart, {
                participant: [row],
                referee: referees,
                participantScoreDetail: [],
                dataWs: dataWs.value,
              })
            : null,
      )
      mount(Host)
      shown.value = false
      await nextTick()
      dataWs.value = message(2)
      await nextTick()
      await settle()
      shown.value = true
      await nextTick()
      await settle()
      expect(saves).toEqual([])
      dataWs.value = message(3)
      await nextTick()
      await settle()
      expect(saves.map((list) => (list[0] as ScoreDetailEntry).value_score)).toEqual([3])
    })
  })
})
