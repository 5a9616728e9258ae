import type { ClassGroup, ParticipantRow } from './types'

function groupBy<T>(rows: readonly T[], keyOf: (row: T) => string): Map<string, T[]> {
  const groups = new Map<string, T[]>()
  for (const row of rows) {
    const key = keyOf(row)
    const list = groups.get(key)
    if (list) list.push(row)
    else groups.set(key, [row])
  }
  return groups
}

// Key = the field's text form, so a missing field groups under "undefined" and null under "null".
export function groupByField<T extends object>(rows: readonly T[], field: string): Map<string, T[]> {
  return groupBy(rows, (row) => String((row as Record<string, unknown>)[field]))
}

const wholeNumber = /^(0|[1-9][0-9]*)$/

// Canonical whole numbers compare by length first, then digit by digit: exact for any size.
function byValue(a: string, b: string): number {
  return a.length - b.length || (a < b ? -1 : a > b ? 1 : 0)
}

// Whole-number keys first in increasing value, then the rest in order of first appearance.
export function orderedGroupKeys(keys: Iterable<string>): string[] {
  const all = [...keys]
  const numeric = all.filter((key) => wholeNumber.test(key)).sort(byValue)
  const others = all.filter((key) => !wholeNumber.test(key))
  return [...numeric, ...others]
}

function toClassGroups(groups: Map<string, ParticipantRow[]>): ClassGroup[] {
  return orderedGroupKeys(groups.keys()).map((group) => ({ group, participants: groups.get(group) ?? [] }))
}

const textOf = (value: unknown): string => (value === null || value === undefined ? '' : String(value))

// Upper-cases each row's class in place, so every view of the rows (and the
// stored list) carries the same spelling; a row without a class keeps none.
export function participantsByClassified(rows: ParticipantRow[]): ClassGroup[] {
  for (const row of rows) {
    const current = row.participant_class
    if (current === null || current === undefined) continue
    const upper = String(current).toUpperCase()
    if (upper !== current) row.participant_class = upper
  }
  return toClassGroups(groupBy(rows, (row) => textOf(row.participant_class)))
}

// Clubs are keyed exactly as groupByField keys them: only a missing class is
// folded into "", a missing club keeps its "undefined" / "null" key.
export function participantsByClub(rows: readonly ParticipantRow[]): ClassGroup[] {
  return toClassGroups(groupByField(rows, 'participant_club'))
}
