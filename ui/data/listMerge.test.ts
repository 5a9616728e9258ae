import { describe, expect, it } from 'vitest'
import { adoptIntoRows, mergeParticipantLists } from './listMerge'
import type { ParticipantRow } from './types'

const row = (n: number, extra: Partial<ParticipantRow> = {}): ParticipantRow => ({
  id_participant: `p${n}`,
  event_id: 'e1',
  participant_no: String(n),
  participant_name: `Atlet ${n}`,
  participant_club: 'Klub',
  participant_class: 'A',
  active_in_court: null,
  scores: [],
  ...extra,
})
const score = (round: number, fields: Record<string, number>) => ({
  participant_id: 'p1',
  event_id: 'e1',
  order_round: round,
  ...fields,
})

const base = [row(1), row(2)]

// [what happened, this window's list, the list that arrived, the merge]
const cases: [string, ParticipantRow[], ParticipantRow[], ParticipantRow[]][] = [
  [
    'a round score stored here, codes patched there from a copy without it',
    [row(1, { scores: [score(1, { final_score: 8.1 })] }), row(2)],
    [row(1, { active_in_court: 10 }), row(2)],
    [row(1, { active_in_court: 10, scores: [score(1, { final_score: 8.1 })] }), row(2)],
  ],
  [
    'codes patched here, a round score stored there',
    [row(1, { active_in_court: 10 }), row(2)],
    [row(1, { scores: [score(1, { final_score: 8.1 })] }), row(2)],
    [row(1, { active_in_court: 10, scores: [score(1, { final_score: 8.1 })] }), row(2)],
  ],
  [
    'the same round score stored on both sides stays one entry',
    [row(1, { scores: [score(1, { final_score: 8.1 })] }), row(2)],
    [row(1, { scores: [score(1, { final_score: 8.1 })] }), row(2)],
    [row(1, { scores: [score(1, { final_score: 8.1 })] }), row(2)],
  ],
  [
    'other rounds of one participant from each side',
    [row(1, { scores: [score(1, { final_score: 8.1 })] }), row(2)],
    [row(1, { scores: [score(2, { final_score: 7.5 })] }), row(2)],
    [row(1, { scores: [score(2, { final_score: 7.5 }), score(1, { final_score: 8.1 })] }), row(2)],
  ],
  [
    'a name edited here, a score stored there',
    [row(1, { participant_name: 'Nama Baru' }), row(2)],
    [row(1, { scores: [score(1, { final_score: 8.1 })] }), row(2)],
    [row(1, { participant_name: 'Nama Baru', scores: [score(1, { final_score: 8.1 })] }), row(2)],
  ],
  ['a row removed there, though edited here, is gone', [row(1, { participant_name: 'Nama Baru' }), row(2)], [row(2)], [row(2)]],
  [
    'a row removed here stays removed while codes change there',
    [row(2)],
    [row(1, { active_in_court: 10 }), row(2, { active_in_court: null })],
    [row(2)],
  ],
  [
    'rows added on either side are both kept',
    [row(1), row(2), row(3)],
    [row(1), row(2), row(4)],
    [row(1), row(2), row(4), row(3)],
  ],
]

describe('merging two writes of the participant list', () => {
  it.each(cases)('%s', (_, mine, theirs, merged) => {
    expect(mergeParticipantLists(base, mine, theirs)).toEqual(merged)
  })

  it('a round deleted on one side stays deleted when the other side changed something else', () => {
    const stored = [row(1, { scores: [score(1, { final_score: 8.1 }), score(2, { final_score: 7 })] })]
    const deleted = [row(1, { scores: [score(2, { final_score: 7 })] })]
    const called = [row(1, { active_in_court: 11, scores: [score(1, { final_score: 8.1 }), score(2, { final_score: 7 })] })]
    expect(mergeParticipantLists(stored, deleted, called)).toEqual([
      row(1, { active_in_court: 11, scores: [score(2, { final_score: 7 })] }),
    ])
    expect(mergeParticipantLists(stored, called, deleted)).toEqual([
      row(1, { active_in_court: 11, scores: [score(2, { final_score: 7 })] }),
    ])
  })

  it('the two poomsae of a round, stored by different windows, merge field by field', () => {
    const first = [row(1, { scores: [score(1, { first_score: 8 })] })]
    const mine = [row(1, { scores: [score(1, { first_score: 8, second_score: 7, final_score: 7.5 })] })]
    const theirs = [row(1, { active_in_court: 12, scores: [score(1, { first_score: 8 })] })]
    expect(mergeParticipantLists(first, mine, theirs)).toEqual([
      row(1, { active_in_court: 12, scores: [score(1, { first_score: 8, second_score: 7, final_score: 7.5 })] }),
    ])
  })

  it('a field both sides changed differently ends alike in both windows', () => {
    const a = [row(1, { active_in_court: 10 }), row(2)]
    const b = [row(1), row(2, { active_in_court: 11 })]
    const inA = mergeParticipantLists(base, a, b)
    const inB = mergeParticipantLists(base, b, a)
    expect(inA).toEqual(inB)
  })
})

describe('taking a list into the rows a window holds', () => {
  it('keeps the objects of unchanged rows and takes the changed and new rows as given', () => {
    const own = [row(1), row(2), row(3)]
    const next = [row(2, { participant_name: 'Baru' }), row(1), { scores: [], ...row(3) }, row(4)]
    const taken = adoptIntoRows(own, next)
    expect(taken[0]).toBe(next[0])
    expect(taken[1]).toBe(own[0])
    // Another field order is another text: taken as given.
    expect(taken[2]).toBe(next[2])
    expect(taken[3]).toBe(next[3])
    expect(JSON.stringify(taken)).toBe(JSON.stringify(next))
  })
})
