import type { ScoreDetailEntry } from '@/data'

// Storage keeps one mark per participant, round, item, referee and poomsae; the
// event is the window's own, so it is left out.
export function markKey(entry: ScoreDetailEntry): string {
  const poomsae =
    entry.type_score === undefined || entry.type_score === null || entry.type_score === '' ? 'final' : entry.type_score
  return JSON.stringify([entry.participant_id, Number(entry.order_round), entry.key_label, entry.user_id, poomsae])
}

// One entry per key: the value of the last one given, at the place of the first,
// so that a corrected mark neither doubles nor moves its column.
export function newestPerKey(entries: readonly ScoreDetailEntry[]): ScoreDetailEntry[] {
  const byKey = new Map<string, ScoreDetailEntry>()
  for (const entry of entries) byKey.set(markKey(entry), entry)
  return [...byKey.values()]
}
