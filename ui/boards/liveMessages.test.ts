import { afterEach, describe, expect, it } from 'vitest'
import { modeScoring, orderRound, poomsaeName, type ParticipantRow } from '@/data'
import { buildScoreMessage, buildStartMessage, readLiveText, textChangeGate } from './liveMessages'

afterEach(() => localStorage.clear())

const row: ParticipantRow = {
  scores: [{ second_score: null, first_score: null, final_score: 7.063, order_round: 1, event_id: 'e1', participant_id: 'p1' }],
  active_in_court: 10,
  participant_class: 'JUNIOR',
  participant_club: 'Garuda',
  participant_name: 'Ayu',
  participant_no: '7',
  event_id: 'e1',
  id_participant: 'p1',
}

describe('start message', () => {
  it.each([
    {
      name: 'one row, members in fixed order, no scoreType',
      rows: [row],
      options: { typeScore: 'tkd-poomsae-single', poomsaeName: 'Koryo', orderRound: 2 },
      text:
        '{"participants":[{"id_participant":"p1","event_id":"e1","participant_no":"7","participant_name":"Ayu","participant_club":"Garuda","participant_class":"JUNIOR","active_in_court":10,' +
        '"scores":[{"participant_id":"p1","event_id":"e1","order_round":1,"final_score":7.063,"first_score":null,"second_score":null}]}],' +
        '"config":{"typeScore":"tkd-poomsae-single","poomsaeName":"Koryo","orderRound":2}}',
    },
    {
      name: 'empty values as null, lacking fields left out, extra fields after the known ones',
      rows: [{ note: 'x', participant_name: 'Bima', id_participant: 'p2', participant_class: undefined, active_in_court: null }],
      options: { typeScore: 'tkd-poomsae-two', poomsaeName: 'Koryo', orderRound: 1, scoreType: 'second' },
      text:
        '{"participants":[{"id_participant":"p2","participant_name":"Bima","participant_class":null,"active_in_court":null,"note":"x"}],' +
        '"config":{"typeScore":"tkd-poomsae-two","poomsaeName":"Koryo","orderRound":1,"scoreType":"second"}}',
    },
    {
      name: 'a battle: two rows in selection order, empty scoreType left out',
      rows: [{ id_participant: 'b' }, { id_participant: 'a' }],
      options: { typeScore: 'tkd-poomsae-battle', poomsaeName: 'Koryo', orderRound: 1, scoreType: '' },
      text: '{"participants":[{"id_participant":"b"},{"id_participant":"a"}],"config":{"typeScore":"tkd-poomsae-battle","poomsaeName":"Koryo","orderRound":1}}',
    },
  ])('$name', ({ rows, options, text }) => {
    expect(buildStartMessage(rows, options)).toBe(text)
  })

  it('reads mode, poomsae and round from the settings at the moment of building', () => {
    modeScoring.value = 'tkd-poomsae-battle-two'
    poomsaeName.value = 'Jitae'
    orderRound.value = 3
    expect(JSON.parse(buildStartMessage([], { scoreType: 'first' })).config).toEqual({
      typeScore: 'tkd-poomsae-battle-two',
      poomsaeName: 'Jitae',
      orderRound: 3,
      scoreType: 'first',
    })
  })
})

describe('score message', () => {
  it('writes the entry members in fixed order', () => {
    expect(
      buildScoreMessage([
        {
          type_score: 'first',
          user_id: '123456',
          value_score: 2.5,
          label_score: 'Accuracy',
          key_label: 'accuracy_score',
          order_round: 1,
          participant_id: 'p1',
        },
      ]),
    ).toBe(
      '{"score":[{"participant_id":"p1","order_round":1,"key_label":"accuracy_score","label_score":"Accuracy","value_score":2.5,"user_id":"123456","type_score":"first"}]}',
    )
  })
})

describe('reading a relay text', () => {
  it.each([
    ['ping', 'ping'],
    [null, 'ping'],
    ['not json', 'unreadable'],
    ['{"score":', 'unreadable'],
    ['{"score":[]}', 'message'],
    ['"ping"', 'message'],
  ])('%j is %s', (text, kind) => {
    expect(readLiveText(text).kind).toBe(kind)
  })
})

describe('reacting only to a changed text', () => {
  it.each([
    { name: 'the same text twice', seen: null, texts: ['A', 'A'], reacted: ['A'] },
    { name: 'the same text with ping between', seen: null, texts: ['A', 'ping', 'A'], reacted: ['A', 'ping', 'A'] },
    { name: 'the text already there at the start', seen: 'A', texts: ['A', 'B', 'B', 'A'], reacted: ['B', 'A'] },
  ])('$name', ({ seen, texts, reacted }) => {
    const changed = textChangeGate(seen)
    expect(texts.filter((text) => changed(text))).toEqual(reacted)
  })
})
