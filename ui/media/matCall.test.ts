import { describe, expect, it } from 'vitest'
import type { ParticipantRow, ScoreDetailEntry } from '@/data'
import { callDetails, callKey, callSettled, markedParticipants, marksFor, matCall, type MatCall } from './matCall'

const row = (id: string, code?: number | string | null): ParticipantRow => ({
  id_participant: id,
  active_in_court: code as number,
})
const call = (rows: ParticipantRow[], prefix: string | null = null, orderRound = 1, mode = 'tkd-poomsae-single'): MatCall =>
  matCall({ activeInCourtPersist: rows, prefixStorage: prefix, orderRound, modeScoring: mode })
const entry = (participant_id: string, order_round: number, type_score = 'final'): ScoreDetailEntry => ({
  participant_id,
  order_round,
  type_score,
  key_label: 'accuracy_score',
  user_id: '100001',
  value_score: 3,
})

describe('matCall', () => {
  it.each<[string, MatCall, boolean]>([
    ['one poomsae, code 10', call([row('a', 10)]), true],
    ['first poomsae, code 11', call([row('a', 11)], 'first'), true],
    ['second poomsae, code 12', call([row('a', 12)], 'second'), true],
    ['a code stored as text', call([row('a', '12')], 'second'), true],
    ['the next poomsae arrived, the rows not yet', call([row('a', 12)], 'first'), false],
    ['cleared poomsae with a second-poomsae row (a reset)', call([row('a', 12)], null), false],
    ['a battle with one row of the old call', call([row('a', 11), row('b', 12)], 'second'), false],
    ['rows without a code say nothing', call([row('a'), row('b', null)], 'second'), true],
    ['nobody on the mat', call([], 'first'), true],
  ])('settled: %s', (_, c, settled) => {
    expect(callSettled(c)).toBe(settled)
  })

  it('the key changes with each part of the call and only with them', () => {
    const base = call([row('a', 11)], 'first', 1, 'tkd-poomsae-two')
    const same = matCall({
      activeInCourtPersist: [{ ...row('a', 11), participant_name: 'renamed', scores: [] }],
      prefixStorage: 'first',
      orderRound: 1,
      modeScoring: 'tkd-poomsae-two',
    })
    expect(callKey(same)).toBe(callKey(base))
    for (const other of [
      call([row('b', 11)], 'first', 1, 'tkd-poomsae-two'),
      call([row('a', 12)], 'first', 1, 'tkd-poomsae-two'),
      call([row('a', 11)], 'second', 1, 'tkd-poomsae-two'),
      call([row('a', 11)], 'first', 2, 'tkd-poomsae-two'),
      call([row('a', 11)], 'first', 1, 'tkd-poomsae-single'),
      call([row('a', 11), row('b', 11)], 'first', 1, 'tkd-poomsae-two'),
    ])
      expect(callKey(other)).not.toBe(callKey(base))
  })

  const entries = [entry('a', 1, 'first'), entry('a', 1, 'second'), entry('b', 1), entry('a', 2, 'first'), entry('c', 1)]

  it('details of the call: its participants and round, every poomsae', () => {
    expect(callDetails(call([row('a'), row('b')], 'first'), entries)).toEqual(entries.slice(0, 3))
    expect(callDetails(call([row('c')], null, 2), entries)).toEqual([])
  })

  it('marks of one participant: its round and the current poomsae', () => {
    expect(marksFor(call([row('a')], 'second'), 'a', entries)).toEqual([entries[1]])
    expect(marksFor(call([row('a')], null, 2), 'a', entries)).toEqual([entries[3]])
  })

  it.each<[string, MatCall, ScoreDetailEntry[], boolean, string[]]>([
    ['the participant on the mat', call([row('a')]), [entry('a', 1)], false, ['a']],
    ['another participant', call([row('a')]), [entry('b', 1)], false, []],
    ['another round', call([row('a')]), [entry('a', 2)], false, []],
    ['another poomsae', call([row('a')], 'second'), [entry('a', 1, 'first')], false, []],
    ['a second row counts only in a battle', call([row('a'), row('b')]), [entry('b', 1)], false, []],
    ['both competitors of a battle', call([row('a'), row('b')]), [entry('b', 1), entry('a', 1)], true, ['b', 'a']],
    ['a battle over two poomsae, the other one', call([row('a'), row('b')], 'second'), [entry('a', 1, 'first')], true, []],
  ])('marked: %s', (_, c, sent, battle, marked) => {
    expect(markedParticipants(c, sent, battle)).toEqual(marked)
  })
})
