import { describe, expect, it, vi } from 'vitest'
import { rowWiseJson } from './listText'

type Row = Record<string, unknown>

describe('rowWiseJson', () => {
  // Each case changes the list in place after a first text was made; the next
  // text must be what JSON.stringify gives.
  it.each<[string, (rows: Row[]) => void]>([
    ['nothing changed', () => {}],
    ['a text changed', (rows) => (rows[1]!.participant_name = 'Baru')],
    ['a value set to null', (rows) => (rows[0]!.participant_class = null)],
    ['a value set to undefined', (rows) => (rows[0]!.participant_no = undefined)],
    ['a key added', (rows) => (rows[2]!.active_in_court = 10)],
    ['a key removed', (rows) => delete rows[1]!.participant_class],
    ['an empty list filled in place', (rows) => (rows[0]!.scores as unknown[]).push({ order_round: 1, final_score: 8 })],
    ['a filled list changed deep inside', (rows) => ((rows[2]!.scores as Row[])[0]!.final_score = 9)],
    ['a filled list given a key deep inside', (rows) => ((rows[2]!.scores as Row[])[0]!.second_score = 4)],
    ['a filled list given an entry', (rows) => (rows[2]!.scores as Row[]).push({ order_round: 2, final_score: 8 })],
    ['a filled list given a record inside an entry', (rows) => ((rows[2]!.scores as Row[])[0]!.extra = { a: 1 })],
    ['a row replaced', (rows) => (rows[1] = { id_participant: 'x' })],
    ['a row added and one taken out', (rows) => rows.splice(0, 1, { id_participant: 'y' }, rows[0]!)],
    ['the same row twice', (rows) => rows.push(rows[0]!)],
  ])('%s', (_name, change) => {
    const rows: Row[] = [
      { id_participant: 'a', participant_no: '1', participant_name: 'Ayu', participant_class: 'A', scores: [] },
      { id_participant: 'b', participant_no: 2, participant_name: 'Budi "B"', participant_class: 'B', scores: [] },
      { id_participant: 'c', participant_name: 'Citra', active: true, scores: [{ order_round: 1, final_score: 7.5 }] },
    ]
    const text = rowWiseJson()
    expect(text(rows)).toBe(JSON.stringify(rows))
    change(rows)
    expect(text(rows)).toBe(JSON.stringify(rows))
    expect(text(rows)).toBe(JSON.stringify(rows))
  })

  it('an empty list and values that are not rows', () => {
    const text = rowWiseJson()
    expect(text([])).toBe('[]')
    expect(text([null, 3, 'x', [1], undefined])).toBe(JSON.stringify([null, 3, 'x', [1], undefined]))
  })

  // A day's list is mostly scored rows: their text is made once, not on every write.
  it('a row with round scores keeps its text while nothing in it changes', () => {
    const scored: Row = { id_participant: 'c', scores: [{ order_round: 1, final_score: 7.5, first_score: null }] }
    const rows: Row[] = [{ id_participant: 'a', scores: [] }, scored]
    const text = rowWiseJson()
    text(rows)
    const made: unknown[] = []
    const stringify = JSON.stringify
    const spy = vi.spyOn(JSON, 'stringify').mockImplementation((value: unknown, ...rest: unknown[]) => {
      made.push(value)
      return (stringify as (...args: unknown[]) => string)(value, ...rest)
    })
    try {
      expect(text(rows)).toBe(stringify(rows))
      expect(made).not.toContain(scored)
    } finally {
      spy.mockRestore()
    }
  })
})
