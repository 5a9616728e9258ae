import { describe, expect, it } from 'vitest'
import type { ScoreDetailEntry } from '@/data'
import { matCall } from './matCall'
import { complete, countMarks, mergePerformances, openCall, shownMarks, type Performance } from './performance'

const call = (ids: string[], prefix: string | null = null, round = 1) =>
  matCall({
    activeInCourtPersist: ids.map((id) => ({ id_participant: id })),
    prefixStorage: prefix,
    orderRound: round,
    modeScoring: 'tkd-poomsae-single',
  })
const mark = (participant_id: string, user_id: string, extra: Partial<ScoreDetailEntry> = {}): ScoreDetailEntry => ({
  participant_id,
  order_round: 1,
  key_label: 'accuracy_score',
  user_id,
  type_score: 'final',
  value_score: 3,
  ...extra,
})

describe('performances', () => {
  it('a call opens one per scored participant; the same target called again starts from no referee', () => {
    let list = openCall([], '100:a', call(['p1']), false, 'e')
    list = countMarks(list, [mark('p1', 'r1'), mark('p1', 'r2')]).list
    expect(list.map((p) => p.sent)).toEqual([['r1', 'r2']])
    // Seen again under the same stamp (a window opened late): kept as it is.
    expect(openCall(list, '100:a', call(['p1']), false, 'e')).toEqual(list)
    const again = openCall(list, '200:b', call(['p1']), false, 'e')
    expect(again.map((p) => [p.stamp, p.sent])).toEqual([['200:b', []]])
    // A battle scores both rows, a single call only the first.
    expect(openCall([], '300:c', call(['p1', 'p2']), true, 'e').map((p) => p.participantId)).toEqual(['p1', 'p2'])
    expect(openCall([], '300:c', call(['p1', 'p2']), false, 'e').map((p) => p.participantId)).toEqual(['p1'])
    // A call seen after a later one of the same target is already over.
    expect(openCall(again, '150:x', call(['p1']), false, 'e')).toEqual(again)
  })

  it.each([
    ['another participant', mark('p2', 'r1'), []],
    ['another round', mark('p1', 'r1', { order_round: 2 }), []],
    ['another poomsae', mark('p1', 'r1', { type_score: 'second' }), []],
    ['its own', mark('p1', 'r1', { type_score: 'first' }), ['r1']],
  ])('a mark of %s', (_, entry, sent) => {
    const list = openCall([], '1:a', call(['p1'], 'first'), false, 'e')
    expect(countMarks(list, [entry]).list[0]!.sent).toEqual(sent)
  })

  it('complete once every registered referee has sent; no referee registered is never complete', () => {
    const [p] = countMarks(openCall([], '1:a', call(['p1']), false, 'e'), [mark('p1', 'r1'), mark('p1', 'r2')]).list
    expect(complete(p!, ['r1', 'r2'])).toBe(true)
    expect(complete(p!, ['r1', 'r2', 'r3'])).toBe(false)
    expect(complete(p!, [])).toBe(false)
  })

  it("the board shows a running performance's marks only of the referees who sent for it", () => {
    const list = countMarks(openCall([], '1:a', call(['p1'], 'second'), false, 'e'), [
      mark('p1', 'r1', { type_score: 'second' }),
    ]).list
    const entries = [
      mark('p1', 'r1', { type_score: 'second' }),
      mark('p1', 'r2', { type_score: 'second' }),
      mark('p1', 'r2', { type_score: 'first' }),
    ]
    expect(shownMarks(list, entries)).toEqual([entries[0], entries[2]])
  })

  it("two windows' lists merge: either's referees, the later save, the later call of a target", () => {
    const base = openCall([], '1:a', call(['p1']), false, 'e')
    const mine = countMarks(base, [mark('p1', 'r1')]).list
    const theirs: Performance[] = countMarks(base, [mark('p1', 'r2')]).list.map((p) => ({
      ...p,
      save: { at: 5, result: { final: 7 }, summary: null, ranking: false },
    }))
    const merged = mergePerformances(mine, theirs)
    expect(merged.map((p) => [p.sent.sort(), p.save?.at])).toEqual([[['r1', 'r2'], 5]])
    const later = openCall(base, '2:b', call(['p1']), false, 'e')
    expect(mergePerformances(base, later).map((p) => p.stamp)).toEqual(['2:b'])
    expect(mergePerformances(later, base).map((p) => p.stamp)).toEqual(['2:b'])
  })
})
