import { describe, expect, it } from 'vitest'
import type { ParticipantRow, RoundScore } from '@/data'
import { mergeRoundScore, needsStoredFirst, roundScoreRow, summaryAfterSave } from './roundScore'

const key = { participant_id: 'p1', event_id: 'e1', order_round: 2 }

describe('roundScoreRow', () => {
  it.each<[string, string | null, number, unknown, RoundScore | null]>([
    ['one poomsae stores the final only, rounded', null, 6.73333, undefined, { ...key, final_score: 6.733 }],
    ['first poomsae stores first_score only', 'first', 7.0625, undefined, { ...key, first_score: 7.063 }],
    [
      'second poomsae takes the stored first and the mean of the rounded two',
      'second',
      7.0004,
      [{ ...key, first_score: 7.125, final_score: null }],
      { ...key, first_score: 7.125, second_score: 7, final_score: 7.063 },
    ],
    ['second without a stored row', 'second', 7, [], null],
    ['second with a stored first of 0', 'second', 7, [{ ...key, first_score: 0 }], null],
    ['second with a stored row lacking first_score', 'second', 7, [{ ...key, final_score: 6 }], null],
    ['second with an answer holding no list', 'second', 7, { status: true }, null],
    ['second with nothing read', 'second', 7, undefined, null],
  ])('%s', (_, prefix, final, stored, row) => {
    expect(roundScoreRow(key, prefix, final, stored)).toEqual(row)
  })

  it('reads the stored row only for the second poomsae', () => {
    expect([null, 'first', 'second'].map(needsStoredFirst)).toEqual([false, false, true])
  })
})

describe('mergeRoundScore', () => {
  const others: ParticipantRow = {
    id_participant: 'p2',
    scores: [{ participant_id: 'p2', event_id: 'e1', order_round: 2, final_score: 5 }],
  }

  it.each<[string, ParticipantRow, RoundScore[]]>([
    ['creates a missing scores list', { id_participant: 'p1' }, [{ ...key, final_score: 6.733 }]],
    [
      'appends when the round has no entry',
      { id_participant: 'p1', scores: [{ ...key, order_round: 1, final_score: 6 }] },
      [
        { ...key, order_round: 1, final_score: 6 },
        { ...key, final_score: 6.733 },
      ],
    ],
    [
      "the round's entry takes the row's fields and keeps the others",
      { id_participant: 'p1', scores: [{ ...key, first_score: 7.125, final_score: 1 }] },
      [{ ...key, first_score: 7.125, final_score: 6.733 }],
    ],
  ])('%s', (_, participant, scores) => {
    const list = [others, participant]
    const merged = mergeRoundScore(list, { ...key, final_score: 6.733 }, 2)
    expect(merged).toEqual([others, { ...participant, scores }])
    expect(merged[0]).toBe(others)
    expect(list[1]).toEqual(participant)
  })
})

describe('summaryAfterSave', () => {
  const second: RoundScore = { ...key, first_score: 7.125, second_score: 7, final_score: 7.063 }
  it.each<[string, string, RoundScore, unknown]>([
    ['two poomsae after the second', 'tkd-poomsae-two', second, { final: 7.063, first: 7.125, second: 7 }],
    ['battle over two poomsae after the second', 'tkd-poomsae-battle-two', second, { final: 7.063, first: 7.125, second: 7 }],
    ['two poomsae after the first: no final, no summary', 'tkd-poomsae-two', { ...key, first_score: 7.125 }, null],
    ['a zero final gives none', 'tkd-poomsae-two', { ...second, final_score: 0 }, null],
    ['one poomsae never', 'tkd-poomsae-single', { ...key, final_score: 7 }, null],
    ['battle over one poomsae never', 'tkd-poomsae-battle', { ...key, final_score: 7 }, null],
  ])('%s', (_, mode, row, summary) => {
    expect(summaryAfterSave(mode, row)).toEqual(summary)
  })
})
