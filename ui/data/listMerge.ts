import type { ParticipantRow } from './types'

// Two windows may write the shared participant list a few milliseconds apart,
// each from a copy that has not yet received the other's write. A window that
// receives such a write merges it with its own list against the list both
// started from: by participant, by field, and inside `scores` by round and
// field. What only one side changed is kept; what both changed alike is kept;
// a field both changed differently is settled by a rule that does not depend on
// which window merges (the larger JSON text), so both windows end alike.

type Keyed = Record<string, unknown>

const same = (a: unknown, b: unknown): boolean => a === b || JSON.stringify(a) === JSON.stringify(b)

function pick(base: unknown, mine: unknown, theirs: unknown): unknown {
  if (same(mine, theirs)) return theirs
  if (same(base, mine)) return theirs
  if (same(base, theirs)) return mine
  const left = JSON.stringify(mine) ?? ''
  const right = JSON.stringify(theirs) ?? ''
  return left > right ? mine : theirs
}

// Fields of one record; a field that ends absent stays absent.
function mergeFields(
  base: Keyed | undefined,
  mine: Keyed,
  theirs: Keyed,
  field: (key: string, base: unknown, mine: unknown, theirs: unknown) => unknown,
): Keyed {
  const out: Keyed = {}
  const keys = new Set([...Object.keys(theirs), ...Object.keys(mine)])
  for (const key of keys) {
    const value = field(key, base?.[key], mine[key], theirs[key])
    if (value !== undefined) out[key] = value
  }
  return out
}

// Lists of records keyed by `keyOf`, in the receiving side's order, followed by
// what only this window added. A record one side removed is removed, unless
// the other side added it anew (it was not in the base).
function mergeKeyed<T extends Keyed>(
  base: readonly T[],
  mine: readonly T[],
  theirs: readonly T[],
  keyOf: (row: T) => string | null,
  mergeOne: (base: T | undefined, mine: T, theirs: T) => T,
): T[] {
  const index = (rows: readonly T[]) => {
    const map = new Map<string, T>()
    for (const row of rows) {
      const key = keyOf(row)
      if (key !== null && !map.has(key)) map.set(key, row)
    }
    return map
  }
  const baseBy = index(base)
  const mineBy = index(mine)
  const theirsBy = index(theirs)
  const out: T[] = []
  for (const row of theirs) {
    const key = keyOf(row)
    if (key === null) {
      out.push(row)
      continue
    }
    if (theirsBy.get(key) !== row) continue
    const own = mineBy.get(key)
    const before = baseBy.get(key)
    if (own === undefined) {
      // Removed here, or never seen here: only a row that was in the base was removed.
      if (before === undefined) out.push(row)
      continue
    }
    out.push(mergeOne(before, own, row))
  }
  for (const row of mine) {
    const key = keyOf(row)
    if (key === null || theirsBy.has(key) || mineBy.get(key) !== row) continue
    // Added here; one that was in the base the other side removed.
    if (!baseBy.has(key)) out.push(row)
  }
  return out
}

const roundKey = (score: Keyed): string | null =>
  score.order_round === undefined || score.order_round === null ? null : String(score.order_round)

function mergeScores(base: unknown, mine: unknown, theirs: unknown): unknown {
  if (!Array.isArray(mine) || !Array.isArray(theirs)) return pick(base, mine, theirs)
  const before = Array.isArray(base) ? (base as Keyed[]) : []
  return mergeKeyed(before, mine as Keyed[], theirs as Keyed[], roundKey, (b, m, t) =>
    mergeFields(b, m, t, (_key, fb, fm, ft) => pick(fb, fm, ft)),
  )
}

const participantKey = (row: ParticipantRow): string | null =>
  typeof row.id_participant === 'string' && row.id_participant !== '' ? row.id_participant : null

export function mergeParticipantLists(
  base: readonly ParticipantRow[],
  mine: readonly ParticipantRow[],
  theirs: readonly ParticipantRow[],
): ParticipantRow[] {
  return mergeKeyed(base, mine, theirs, participantKey, (b, m, t) =>
    mergeFields(b, m, t, (key, fb, fm, ft) => (key === 'scores' ? mergeScores(fb, fm, ft) : pick(fb, fm, ft))),
  )
}

// Takes a list over into the rows this window already holds: a row whose
// values (and field order) are unchanged keeps its object, so only the rows
// that changed are new to the views and to the list's text; the others come
// as given.
export function adoptIntoRows(own: readonly ParticipantRow[], next: readonly ParticipantRow[]): ParticipantRow[] {
  const held = new Map<string, ParticipantRow>()
  for (const row of own) {
    const key = participantKey(row)
    if (key !== null && !held.has(key)) held.set(key, row)
  }
  return next.map((row) => {
    const key = participantKey(row)
    const kept = key === null ? undefined : held.get(key)
    return kept && sameRow(kept, row) ? kept : row
  })
}

function sameRow(a: ParticipantRow, b: ParticipantRow): boolean {
  const keys = Object.keys(a)
  const other = Object.keys(b)
  if (keys.length !== other.length) return false
  return keys.every((key, i) => key === other[i] && same(a[key], b[key]))
}
