import { describe, expect, it } from 'vitest'
import type { ParticipantRow, RoundScore } from '@/data'
import { placeClass, rankingLineBlinks, rankingOrder, rankingScoreText } from './ranking'

const score = (order_round: number, final_score?: number | null, first_score?: number): RoundScore => ({
  participant_id: 'x',
  event_id: 'e',
  order_round,
  ...(final_score !== undefined ? { final_score } : {}),
  ...(first_score !== undefined ? { first_score } : {}),
})
const row = (id: string, scores?: RoundScore[]): ParticipantRow => ({ id_participant: id, participant_name: id, scores })

describe('rankingOrder', () => {
  const group = [
    row('none'),
    row('low', [score(1, 6.5)]),
    row('other-round', [score(2, 9.9)]),
    row('firstOnly', [score(1, null, 7.2)]),
    row('high', [score(1, 7.8), score(2, 1)]),
    row('tieA', [score(1, 7.1)]),
    row('tieB', [score(1, 7.1)]),
  ]

  it('sorts by the round final, highest first; missing counts as 0 after every positive; ties keep the order', () => {
    expect(rankingOrder(group, 1).map((r) => r.id_participant)).toEqual([
      'high',
      'tieA',
      'tieB',
      'low',
      'none',
      'other-round',
      'firstOnly',
    ])
  })

  it('leaves the given list as it was', () => {
    const ids = group.map((r) => r.id_participant)
    rankingOrder(group, 1)
    expect(group.map((r) => r.id_participant)).toEqual(ids)
  })

  it('matches the round strictly: a text round is another round', () => {
    expect(rankingOrder([row('a', [score(1, 1)]), row('b', [score(1, 2)])], '1').map((r) => r.id_participant)).toEqual(['a', 'b'])
  })
})

describe('rankingScoreText', () => {
  it.each<[string, RoundScore[] | undefined, string]>([
    ['no scores at all', undefined, '-'],
    ['no entry for the round', [score(2, 8)], '-'],
    ['entry without a final', [score(1, null, 7.2)], ''],
    ['entry with a final of 0', [score(1, 0)], '0.000'],
    ['three decimals, half away from zero', [score(1, 7.0625)], '7.063'],
    ['just below a half stays down', [score(1, 1.0005)], '1.000'],
  ])('%s', (_, scores, text) => {
    expect(rankingScoreText(scores, 1)).toBe(text)
  })
})

describe('ranking line look', () => {
  it.each([
    [1, 'bg-yellow-500 text-muted'],
    [2, 'bg-gray-500'],
    [3, 'bg-amber-900'],
    [4, 'bg-amber-900'],
    [5, ''],
    [12, ''],
  ])('place %i has %j', (place, cls) => {
    expect(placeClass(place)).toBe(cls)
  })

  const onMat = [row('p1'), row('p2')]
  it.each<[number, string | undefined, ParticipantRow[], boolean]>([
    [1, 'p1', onMat, true],
    [4, 'p2', onMat, true],
    [5, 'p1', onMat, false],
    [2, 'p3', onMat, false],
    [1, 'p1', [], false],
    [1, undefined, [{ participant_name: 'no id' }], false],
  ])('place %i of %s blinks: %s', (place, id, mat, blinks) => {
    expect(rankingLineBlinks(place, id, mat)).toBe(blinks)
  })
})
