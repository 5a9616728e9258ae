import { describe, expect, it } from 'vitest'
import { groupByField, participantsByClassified, participantsByClub } from './grouping'
import type { ParticipantRow } from './types'

const row = (id: string, fields: Partial<ParticipantRow> = {}): ParticipantRow => ({ id_participant: id, ...fields })
const ids = (groups: { group: string; participants: ParticipantRow[] }[]) =>
  groups.map(({ group, participants }) => [group, participants.map((p) => p.id_participant)])

describe('groupByField', () => {
  it('keys by the text form of the field, keeping row order', () => {
    const rows = [
      row('a', { participant_class: 'A' }),
      row('b'),
      row('c', { participant_class: null }),
      row('d', { participant_class: 'A' }),
    ]
    const groups = groupByField(rows, 'participant_class')
    expect([...groups.keys()]).toEqual(['A', 'undefined', 'null'])
    expect(groups.get('A')!.map((r) => r.id_participant)).toEqual(['a', 'd'])
  })
})

describe('participantsByClassified', () => {
  it('puts whole-number classes first by value, then the others by first appearance', () => {
    const rows = ['B', '10', 'pemula', '9', '010', '0', '10', '2.5', '12345678901234567890', '123'].map((cls, i) =>
      row(`p${i}`, { participant_class: cls }),
    )
    expect(participantsByClassified(rows).map((g) => g.group)).toEqual([
      '0',
      '9',
      '10',
      '123',
      '12345678901234567890',
      'B',
      'PEMULA',
      '010',
      '2.5',
    ])
  })

  it('gives 9, 10, B for the classes 10, 9 and B', () => {
    const rows = [
      row('x', { participant_class: '10' }),
      row('y', { participant_class: '9' }),
      row('z', { participant_class: 'B' }),
    ]
    expect(ids(participantsByClassified(rows))).toEqual([
      ['9', ['y']],
      ['10', ['x']],
      ['B', ['z']],
    ])
  })

  it('merges classes that differ in letter case and writes the upper case into the rows', () => {
    const rows = [
      row('a', { participant_class: 'kyorugi ß' }),
      row('b', { participant_class: 'Kyorugi ß' }),
      row('c', { participant_class: 'İi' }),
    ]
    expect(ids(participantsByClassified(rows))).toEqual([
      ['KYORUGI SS', ['a', 'b']],
      ['İI', ['c']],
    ])
    expect(rows.map((r) => r.participant_class)).toEqual(['KYORUGI SS', 'KYORUGI SS', 'İI'])
  })

  it('groups rows without a class under "" and leaves them without one', () => {
    const rows = [row('a'), row('b', { participant_class: null }), row('c', { participant_class: '' })]
    expect(ids(participantsByClassified(rows))).toEqual([['', ['a', 'b', 'c']]])
    expect('participant_class' in rows[0]).toBe(false)
    expect(rows[1].participant_class).toBeNull()
  })
})

describe('participantsByClub', () => {
  it('groups by club as written, with the same key order', () => {
    const rows = [
      row('a', { participant_club: 'Garuda', participant_class: 'a' }),
      row('b', { participant_club: 'garuda' }),
      row('c', { participant_club: '7' }),
      row('d', { participant_club: 'Garuda' }),
    ]
    expect(ids(participantsByClub(rows))).toEqual([
      ['7', ['c']],
      ['Garuda', ['a', 'd']],
      ['garuda', ['b']],
    ])
    expect(rows[0].participant_class).toBe('a')
  })

  it('keys a missing or null club by its text form, not as the empty class', () => {
    const rows = [row('a', { participant_club: 'Garuda' }), row('b'), row('c', { participant_club: null }), row('d')]
    expect(ids(participantsByClub(rows))).toEqual([
      ['Garuda', ['a']],
      ['undefined', ['b', 'd']],
      ['null', ['c']],
    ])
  })
})
