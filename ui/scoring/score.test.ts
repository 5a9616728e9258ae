import { afterEach, describe, expect, it } from 'vitest'
import { refereeList, type ScoreDetailEntry } from '@/data'
import {
  battleSideResult,
  battleWinner,
  computeRefereeScore,
  formatResult,
  marksByReferee,
  round3,
  trimHighLow,
  zeroResult,
  type ScoreResult,
} from './index'

type Marks = Partial<Record<'accuracy_score' | 'presentation_score' | 'deductions_score' | 'sp_score', number | null>>

// Entries of one referee, one per key, as a referee device sends them.
function sent(user_id: string, marks: Marks, type_score = 'final', participant_id = 'p1'): ScoreDetailEntry[] {
  return Object.entries(marks).map(([key_label, value_score]) => ({
    participant_id,
    event_id: 'e1',
    order_round: 1,
    key_label,
    label_score: key_label,
    value_score,
    user_id,
    type_score,
  }))
}

const ids = (...list: string[]) => list

// Referees "1".."n" each with accuracy a[i] and presentation p[i].
function panel(accuracy: (number | null)[], presentation: (number | null)[], deductions: number[] = []): ScoreDetailEntry[] {
  return accuracy.flatMap((a, i) => {
    const marks: Marks = { presentation_score: presentation[i] }
    if (a !== null) marks.accuracy_score = a
    if (deductions[i] !== undefined) marks.deductions_score = deductions[i]
    return sent(String(i + 1), marks)
  })
}
const panelIds = (n: number) => Array.from({ length: n }, (_, i) => String(i + 1))

afterEach(() => {
  refereeList.value = []
})

describe('result of one participant', () => {
  interface Case {
    name: string
    entries: ScoreDetailEntry[]
    registered: string[]
    expected: Partial<ScoreResult>
  }
  const cases: Case[] = [
    {
      name: 'five referees: trimmed means, untrimmed presentation sum',
      entries: panel([2.5, 2.8, 2.6, 2.9, 2.4], [4.0, 4.2, 4.1, 3.9, 4.3]),
      registered: panelIds(5),
      expected: { accuracy: 2.6333333, presentation: 4.1, final_pres_all: 20.5, deductions: 0, final: 6.7333333 },
    },
    {
      name: 'four registered, three sent: no result',
      entries: panel([2.5, 2.8, 2.6], [4, 4, 4]),
      registered: panelIds(4),
      expected: zeroResult(),
    },
    {
      name: 'four registered, four sent: a result',
      entries: panel([2.5, 2.8, 2.6, 2.7], [4, 4, 4, 4]),
      registered: panelIds(4),
      expected: { accuracy: 2.65, presentation: 4, final: 6.65 },
    },
    {
      name: 'marks of a removed referee beside all registered ones: no result',
      entries: [...panel([2.5, 2.8, 2.6], [4, 4, 4]), ...sent('999999', { accuracy_score: 3, presentation_score: 4 })],
      registered: panelIds(3),
      expected: zeroResult(),
    },
    {
      name: 'a replaced referee: the removed one sent, the new one has not',
      entries: [
        ...sent('100000', { accuracy_score: 3, presentation_score: 4 }),
        ...sent('200000', { accuracy_score: 3, presentation_score: 4 }),
      ],
      registered: ids('100000', '300000'),
      expected: zeroResult(),
    },
    {
      name: 'no referee registered',
      entries: panel([2.5], [4]),
      registered: [],
      expected: zeroResult(),
    },
    {
      name: 'no entries at all',
      entries: [],
      registered: panelIds(3),
      expected: zeroResult(),
    },
    {
      name: 'one referee: the marks themselves',
      entries: panel([2.5], [4.25]),
      registered: panelIds(1),
      expected: { accuracy: 2.5, presentation: 4.25, final_pres_all: 4.25, final: 6.75 },
    },
    {
      name: 'two referees: no trimming',
      entries: panel([2.5, 2.9], [4.0, 4.4]),
      registered: panelIds(2),
      expected: { accuracy: 2.7, presentation: 4.2, final_pres_all: 8.4, final: 6.9 },
    },
    {
      name: 'three referees: the middle marks',
      entries: panel([2.5, 2.9, 2.7], [4.3, 4.0, 4.1]),
      registered: panelIds(3),
      expected: { accuracy: 2.7, presentation: 4.1, final_pres_all: 12.4, final: 6.8 },
    },
    {
      name: 'marks sort by value, 9.5 before 10',
      entries: panel([10.0, 9.5, 8.75], [0, 0, 0]),
      registered: panelIds(3),
      expected: { accuracy: 9.5, final: 9.5 },
    },
    {
      name: 'an absent accuracy sorts last and is dropped with the lowest',
      entries: panel([2.5, null, 2.9], [4, 4, 4]),
      registered: panelIds(3),
      expected: { accuracy: 2.9, presentation: 4, final: 6.9 },
    },
    {
      name: 'an absent mark of two referees counts as 0 and as an entry',
      entries: panel([3, null], [4, 4]),
      registered: panelIds(2),
      expected: { accuracy: 1.5, final: 5.5 },
    },
    {
      name: 'deductions of two referees do not count',
      entries: panel([2, 2, 2], [4, 4, 4], [-0.3, 0, -0.5]),
      registered: panelIds(3),
      expected: { deductions: 0, final: 6 },
    },
    {
      name: 'deductions of three referees: the first in referee order, with its sign',
      entries: panel([2, 2, 2], [4, 4, 4], [-0.3, -0.5, -0.4]),
      registered: panelIds(3),
      expected: { deductions: -0.3, final: 5.7 },
    },
    {
      name: 'referees "200000", "100000", "300000" with deductions 0.5, 0.3, 0.4: that of "100000" counts',
      entries: [
        ...sent('200000', { accuracy_score: 2, presentation_score: 4, deductions_score: 0.5 }),
        ...sent('100000', { accuracy_score: 2, presentation_score: 4, deductions_score: 0.3 }),
        ...sent('300000', { accuracy_score: 2, presentation_score: 4, deductions_score: 0.4 }),
      ],
      registered: ids('300000', '200000', '100000'),
      expected: { deductions: 0.3, final: 6.3 },
    },
    {
      name: 'presentation parts never enter the computation',
      entries: [...panel([2, 2], [4, 4]), ...sent('1', { sp_score: 9 }), ...sent('2', { sp_score: 9 })],
      registered: panelIds(2),
      expected: { accuracy: 2, presentation: 4, final: 6 },
    },
  ]

  it.each(cases)('$name', ({ entries, registered, expected }) => {
    const result = computeRefereeScore(marksByReferee(entries), registered)
    for (const [field, value] of Object.entries(expected)) {
      expect(result[field as keyof ScoreResult], field).toBeCloseTo(value as number, 6)
    }
    if (expected.final === 0) expect(result).toEqual(zeroResult())
  })

  it('shows the five-referee final as 6.733', () => {
    const result = computeRefereeScore(marksByReferee(panel([2.5, 2.8, 2.6, 2.9, 2.4], [4.0, 4.2, 4.1, 3.9, 4.3])), panelIds(5))
    expect(formatResult(result.final)).toBe('6.733')
    expect(formatResult(result.accuracy)).toBe('2.633')
  })

  it('reads the registered referees from refereeList when no ids are given', () => {
    const records = marksByReferee(panel([2.5, 2.9], [4, 4]))
    refereeList.value = [
      { id: '1', name: 'A' },
      { id: '2', name: 'B' },
    ]
    expect(computeRefereeScore(records).final).toBeCloseTo(6.7, 9)
    refereeList.value = [{ id: '1', name: 'A' }]
    expect(computeRefereeScore(records)).toEqual(zeroResult())
    expect(computeRefereeScore(undefined)).toEqual(zeroResult())
  })

  it('never completes with duplicated registered ids, as the counts differ', () => {
    expect(computeRefereeScore(marksByReferee(panel([3], [4])), ids('1', '1'))).toEqual(zeroResult())
  })
})

describe('marks by referee', () => {
  it.each([
    {
      name: 'whole-number ids by value, then others by first appearance',
      order: ['x', '012345', '300000', '100000', '987654', '0'],
      expected: ['0', '100000', '300000', '987654', 'x', '012345'],
    },
    { name: 'a leading zero sorts after every plain number', order: ['012345', '987654'], expected: ['987654', '012345'] },
    {
      name: 'ids from 4294967295 up keep their place',
      order: ['4294967296', '4294967295', '5', '4294967294'],
      expected: ['5', '4294967294', '4294967296', '4294967295'],
    },
  ])('$name', ({ order, expected }) => {
    const entries = order.flatMap((id) => sent(id, { accuracy_score: 1 }))
    expect(marksByReferee(entries).map((record) => record.user_id)).toEqual(expected)
  })

  it('keeps the later entry of the same key and each id beside its marks', () => {
    const entries = [
      ...sent('1', { accuracy_score: 2.1, presentation_score: 4 }),
      ...sent('2', { accuracy_score: 3 }),
      ...sent('1', { accuracy_score: 2.4 }),
    ]
    const [first, second] = marksByReferee(entries)
    expect(first.user_id).toBe('1')
    expect([...first.marks]).toEqual([
      ['accuracy_score', 2.4],
      ['presentation_score', 4],
    ])
    expect(second.marks.has('user_id')).toBe(false)
  })
})

describe('trimming', () => {
  it.each([
    [[10.0, 9.5, 8.75], [9.5]],
    [
      [3, 1, 2, 5, 4],
      [2, 3, 4],
    ],
    [[2.5, undefined, 2.9], [2.9]],
    [
      [null, 2, '', 1],
      [2, null],
    ],
    [[-0.5, 0, 0.5], [0]],
    [[1, 2], []],
  ])('%j trims to %j', (marks, expected) => {
    expect(trimHighLow(marks as number[])).toEqual(expected)
  })
})

describe('battle', () => {
  const registered = ids('1')
  const poomsae = (final: number, type: string, participant = 'p1') =>
    sent('1', { accuracy_score: final - 4, presentation_score: 4 }, type, participant)

  it('one poomsae: the result of all entries', () => {
    expect(battleSideResult(panel([3.2], [4]), null, ids('1')).final).toBeCloseTo(7.2, 9)
    expect(battleSideResult(panel([3.2], [4]), '', ids('1')).first).toBeUndefined()
  })

  it('two poomsae 7.125 and 7.000: side final 7.0625, shown 7.063 and stored 7.063', () => {
    const result = battleSideResult([...poomsae(7.125, 'first'), ...poomsae(7, 'second')], 'second', registered)
    expect(result).toEqual({
      accuracy: 0,
      presentation: 0,
      deductions: 0,
      final: 7.0625,
      final_pres_all: 8,
      first: 7.125,
      second: 7,
    })
    expect(formatResult(result.final)).toBe('7.063')
    expect(round3(result.final)).toBe(7.063)
  })

  it('two poomsae with only the first complete: no final, the first kept', () => {
    const result = battleSideResult(
      [...poomsae(7.125, 'first'), ...sent('9', { accuracy_score: 3 }, 'second')],
      'first',
      registered,
    )
    expect(result.final).toBe(0)
    expect(result.first).toBe(7.125)
    expect(result.second).toBe(0)
    expect(result.final_pres_all).toBe(4)
  })

  it('two poomsae count neither untyped nor "final" entries', () => {
    expect(battleSideResult(poomsae(7.5, 'final'), 'first', registered)).toMatchObject({ final: 0, first: 0, second: 0 })
  })

  const side = (final: number, final_pres_all: number): ScoreResult => ({ ...zeroResult(), final, final_pres_all })
  it.each([
    { name: 'greater final wins on the left', left: side(7.2, 1), right: side(7.1, 30), winner: 'left' },
    { name: 'greater final wins on the right', left: side(7.1, 30), right: side(7.2, 1), winner: 'right' },
    {
      name: 'equal finals: strictly greater presentation on the left',
      left: side(7.2, 20.2),
      right: side(7.2, 20.1),
      winner: 'left',
    },
    { name: 'equal finals and presentation: the right', left: side(7.2, 20.1), right: side(7.2, 20.1), winner: 'right' },
    { name: 'equal finals, smaller presentation on the left', left: side(7.2, 20), right: side(7.2, 20.1), winner: 'right' },
    // 2.6 + 4.6 and 3.2 + 4.0 both read 7.200: a tie, decided by presentation.
    {
      name: 'finals equal as shown: presentation decides',
      left: side(2.6 + 4.6, 20.2),
      right: side(3.2 + 4.0, 20.1),
      winner: 'left',
    },
    { name: 'finals equal as shown, the other way', left: side(3.2 + 4.0, 20.1), right: side(2.6 + 4.6, 20.2), winner: 'right' },
    // 0.1 + 0.2 is 0.30000000000000004 and reads 0.300, as does 0.3: not strictly greater.
    { name: 'presentation sums equal as shown: the right', left: side(7.2, 0.1 + 0.2), right: side(7.2, 0.3), winner: 'right' },
    { name: 'left without a result', left: side(0, 0), right: side(7.2, 20), winner: null },
    { name: 'right without a result', left: side(7.2, 20), right: side(0, 0), winner: null },
  ])('$name', ({ left, right, winner }) => {
    expect(battleWinner(left, right)).toBe(winner)
  })
})
