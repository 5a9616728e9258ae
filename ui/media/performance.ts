import type { ScoreDetailEntry } from '@/data'
import type { MatCall, Poomsae } from './matCall'
import type { ShownResult } from './resultFigures'

// The life of one performance: a participant called onto the mat for a round
// and poomsae. The call opens it; each referee's stored marks are counted for
// it; once every registered referee has sent, its round score is worked out
// from exactly those stored marks and stored; the result follows 2 s after
// each store; the next call of the same participant, round and poomsae ends it.
// What the windows share of it (who has sent, the stored result) lives in
// local storage, so a window opened late shows what the others show.

export interface PerformanceSave {
  // When the round score was written (wall clock, the same in every window).
  at: number
  result: ShownResult
  // The two-poomsae summary that follows the result, if any.
  summary: ShownResult | null
  // "10" was chosen at the moment of the write: the ranking follows.
  ranking: boolean
}

export interface Performance {
  // The call's stamp with the participant, round and poomsae.
  id: string
  stamp: string
  participantId: string
  eventId: string
  orderRound: number
  prefix: Poomsae | null
  // When its call was made (from the stamp): of two for the same
  // participant, round and poomsae the later call is the one that counts.
  opened: number
  // The referees whose marks for it are stored, in the order they came.
  sent: string[]
  save: PerformanceSave | null
}

// Performances older than this many are forgotten: a late mark that long
// after its call counts for nothing.
export const keptPerformances = 16

const sameTarget = (a: Performance, b: Pick<Performance, 'participantId' | 'eventId' | 'orderRound' | 'prefix'>) =>
  a.participantId === b.participantId && a.eventId === b.eventId && a.orderRound === b.orderRound && a.prefix === b.prefix

// The console stamps a call with its time and a random part.
export function stampTime(stamp: string): number {
  const time = Number.parseInt(stamp, 10)
  return Number.isFinite(time) ? time : 0
}

export function performanceId(stamp: string, participantId: string, orderRound: number, prefix: Poomsae | null): string {
  return JSON.stringify([stamp, participantId, orderRound, prefix])
}

// The performances of a call, one per participant on the mat with an id
// (the first only outside a battle, which alone is scored).
export function callPerformanceIds(stamp: string, call: MatCall, battle: boolean): string[] {
  const ids = (battle ? call.ids : call.ids.slice(0, 1)).filter((id) => id !== '')
  return ids.map((id) => performanceId(stamp, id, call.orderRound, call.prefix))
}

// The list with the call's performances opened. A performance already open
// under this stamp stays as it is (the call seen again, or by a window that
// opened late); an earlier one of the same participant, round and poomsae
// ends: its marks no longer count, for a re-performance starts from none.
export function openCall(
  list: readonly Performance[],
  stamp: string,
  call: MatCall,
  battle: boolean,
  eventId: string,
): Performance[] {
  let next = [...list]
  const ids = (battle ? call.ids : call.ids.slice(0, 1)).filter((id) => id !== '')
  for (const participantId of ids) {
    const id = performanceId(stamp, participantId, call.orderRound, call.prefix)
    if (next.some((p) => p.id === id)) continue
    const opened: Performance = {
      id,
      stamp,
      participantId,
      eventId,
      orderRound: call.orderRound,
      prefix: call.prefix,
      opened: stampTime(stamp),
      sent: [],
      save: null,
    }
    // A call seen late, after a later one of the same target: already over.
    if (next.some((p) => sameTarget(p, opened) && p.opened > opened.opened)) continue
    next = next.filter((p) => !sameTarget(p, opened))
    next.push(opened)
  }
  return next.sort((a, b) => a.opened - b.opened).slice(-keptPerformances)
}

// Whether a stored mark belongs to the performance's participant, round and poomsae.
export function markOf(performance: Performance, entry: ScoreDetailEntry): boolean {
  return (
    entry.participant_id === performance.participantId &&
    entry.order_round === performance.orderRound &&
    (performance.prefix === null || entry.type_score === performance.prefix)
  )
}

// Stored marks counted for the performances they belong to: the newest one of
// each participant, round and poomsae. Answers the list and the ids of the
// performances that gained a mark.
export function countMarks(
  list: readonly Performance[],
  entries: readonly ScoreDetailEntry[],
): { list: Performance[]; marked: string[] } {
  const next = list.map((p) => ({ ...p, sent: [...p.sent] }))
  const marked = new Set<string>()
  for (const entry of entries) {
    const performance = [...next].reverse().find((p) => markOf(p, entry))
    if (!performance || typeof entry.user_id !== 'string') continue
    if (!performance.sent.includes(entry.user_id)) performance.sent.push(entry.user_id)
    marked.add(performance.id)
  }
  return { list: next, marked: [...marked] }
}

// Every registered referee has sent for it.
export function complete(performance: Performance, refereeIds: readonly string[]): boolean {
  return refereeIds.length > 0 && refereeIds.every((id) => performance.sent.includes(id))
}

// The marks its round score is worked out from: the stored ones of its
// participant, round and poomsae, of the registered referees who sent for it.
export function marksOfPerformance(
  performance: Performance,
  stored: readonly ScoreDetailEntry[],
  refereeIds: readonly string[],
): ScoreDetailEntry[] {
  return stored.filter(
    (entry) => markOf(performance, entry) && refereeIds.includes(entry.user_id) && performance.sent.includes(entry.user_id),
  )
}

// What a board shows of the entries: a mark of a running performance only when
// its referee has sent for it; marks of another poomsae (the first, beside a
// battle's second) as stored.
export function shownMarks(performances: readonly Performance[], entries: readonly ScoreDetailEntry[]): ScoreDetailEntry[] {
  return entries.filter((entry) => {
    const performance = performances.find((p) => markOf(p, entry))
    return !performance || performance.sent.includes(entry.user_id)
  })
}

export function withSave(list: readonly Performance[], id: string, save: PerformanceSave): Performance[] {
  return list.map((p) => (p.id === id ? { ...p, save } : p))
}

// Two windows' lists made one: every performance of either, with the
// referees either has counted and the later save; of two for the same
// participant, round and poomsae only the later opened stays.
export function mergePerformances(mine: readonly Performance[], theirs: readonly Performance[]): Performance[] {
  const byId = new Map<string, Performance>()
  for (const p of [...theirs, ...mine]) {
    const known = byId.get(p.id)
    if (!known) {
      byId.set(p.id, { ...p, sent: [...p.sent] })
      continue
    }
    for (const id of p.sent) if (!known.sent.includes(id)) known.sent.push(id)
    if (p.save && (!known.save || p.save.at > known.save.at)) known.save = p.save
  }
  const all = [...byId.values()].sort((a, b) => a.opened - b.opened)
  const kept = all.filter((p, i) => !all.slice(i + 1).some((q) => sameTarget(q, p)))
  return kept.slice(-keptPerformances)
}
