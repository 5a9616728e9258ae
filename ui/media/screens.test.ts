import { mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { beforeEach, describe, expect, it } from 'vitest'
import { activeInCourtPersist, poomsaeName, prefixStorage, type ParticipantRow } from '@/data'
import MediaParticipantEnter from './MediaParticipantEnter.vue'
import MediaParticipantRanking from './MediaParticipantRanking.vue'
import MediaParticipantResult from './MediaParticipantResult.vue'

const row = (n: number, scores: ParticipantRow['scores'] = []): ParticipantRow => ({
  id_participant: `p${n}`,
  participant_no: String(n),
  participant_name: `Atlet ${n}`,
  participant_club: `Klub ${n}`,
  participant_class: 'KADET',
  scores,
})
const final = (n: number, final_score?: number) => [
  { participant_id: `p${n}`, event_id: 'e', order_round: 1, ...(final_score === undefined ? {} : { final_score }) },
]

beforeEach(() => {
  localStorage.clear()
  setActivePinia(createPinia())
  poomsaeName.value = 'Koryo'
  prefixStorage.value = null
})

describe('enter screen', () => {
  it.each([
    ['tkd-poomsae-battle', ['Atlet 1', 'VS', 'Atlet 2'], 'Klub 1 vs Klub 2'],
    ['tkd-poomsae-single', ['Atlet 1'], 'Klub 1'],
  ])('%s shows the names %j and the clubs %j', (modeScoring, names, clubs) => {
    const wrapper = mount(MediaParticipantEnter, {
      props: { participant: [row(1), row(2)], modeScoring, mediaTheme: 'green', backgroundTheme: 'dark' },
    })
    expect(wrapper.findAll('[data-part=names] > div').map((d) => d.text())).toEqual(names)
    expect(wrapper.find('[data-part=clubs]').text()).toBe(clubs)
    expect(wrapper.find('[data-part=number]').text()).toBe('1')
    expect(wrapper.text()).toContain('ENTER')
    expect(wrapper.text()).toContain(' TAVREL ')
  })

  it.each([
    ['green', 'from-green-400'],
    ['dark', null],
    ['none', null],
  ])('mediaTheme %s colours the name panel with %s', (mediaTheme, gradient) => {
    const wrapper = mount(MediaParticipantEnter, {
      props: { participant: [row(1)], modeScoring: 'tkd-poomsae-single', mediaTheme },
    })
    const classes = wrapper.find('[data-part=names]').classes()
    expect(classes).toContain('bg-muted')
    expect(classes.some((c) => c.startsWith('from-'))).toBe(gradient !== null)
    if (gradient) expect(classes).toContain(gradient)
  })
})

describe('result screen', () => {
  it('free style: TECH, PRES, D&P: and a blinking TOTAL, with the footer and header', () => {
    prefixStorage.value = 'first'
    const wrapper = mount(MediaParticipantResult, {
      props: {
        participant: [row(1)],
        modeScoring: 'tkd-poomsae-freestyle',
        result: { accuracy: 2.5, presentation: 4, deductions: 0, final: 6.5, final_pres_all: 12 },
      },
    })
    expect(wrapper.findAll('[data-part=label]').map((l) => l.text())).toEqual(['TECH', 'PRES', 'D&P:', 'TOTAL'])
    expect(wrapper.findAll('[data-part=value]').map((l) => l.text())).toEqual(['2.500', '4.000', '0.000', '6.500'])
    expect(wrapper.find('[data-part=total] [data-part=value]').classes()).toContain('blink')
    expect(wrapper.find('[data-media-footer]').text()).toContain('KORYO')
    expect(wrapper.find('[data-media-footer]').text()).toContain('FIRST POOMSAE')
    expect(wrapper.find('[data-media-header]').text()).toContain('Atlet 1')
  })
})

describe('ranking screen', () => {
  it('orders the group, colours by place, blinks the participant on the mat in places 1 to 4 only', () => {
    const group = [row(1, final(1, 6)), row(2), row(3, final(3, 7)), row(4, final(4, 5)), row(5, final(5, 4)), row(6, final(6))]
    activeInCourtPersist.value = [row(2)]
    const lines = () =>
      wrapper
        .findAll('[data-part=ranking-line]')
        .map((l) => [
          l.find('[data-part=place]').text(),
          l.find('[data-part=name]').text(),
          l.find('[data-part=score]').text(),
          l.classes('blink'),
        ])
    const wrapper = mount(MediaParticipantRanking, { props: { participantScores: group, orderRound: 1 } })
    expect(lines()).toEqual([
      ['1', 'Atlet 3', '7.000', false],
      ['2', 'Atlet 1', '6.000', false],
      ['3', 'Atlet 4', '5.000', false],
      ['4', 'Atlet 5', '4.000', false],
      ['5', 'Atlet 2', '-', false],
      ['6', 'Atlet 6', '', false],
    ])
    expect(wrapper.findAll('[data-part=ranking-line]').map((l) => l.classes().find((c) => c.startsWith('bg-')))).toEqual([
      'bg-yellow-500',
      'bg-gray-500',
      'bg-amber-900',
      'bg-amber-900',
      'bg-card',
      'bg-card',
    ])
    expect(group.map((r) => r.id_participant)).toEqual(['p1', 'p2', 'p3', 'p4', 'p5', 'p6'])
  })

  it.each([
    [['p3'], [true, false]],
    [['p1'], [false, true]],
  ])('with %j on the mat the blinking lines are %j', async (ids, blinking) => {
    activeInCourtPersist.value = ids.map((id) => ({ id_participant: id }))
    const wrapper = mount(MediaParticipantRanking, {
      props: { participantScores: [row(1, final(1, 6)), row(3, final(3, 7))], orderRound: 1 },
    })
    expect(wrapper.findAll('[data-part=ranking-line]').map((l) => l.classes('blink'))).toEqual(blinking)
  })
})
