import type { ClassGroup, ParticipantRow, ScoreDetailEntry } from '@/data'
import { newestPerKey } from '@/boards'

export function chosenGroup(groups: readonly ClassGroup[], choice: string | null | undefined): ClassGroup | undefined {
  return groups.find((group) => group.group === choice)
}

// The preview shows the participants on the mat, the current round, and the
// current poomsae while one is called: the newest mark per referee and key,
// nothing sent for anyone else (a late mark for the one called before).
export function consoleDetails(
  details: readonly ScoreDetailEntry[],
  round: number,
  prefix: string | null | undefined,
  onMat: readonly ParticipantRow[] | null | undefined = null,
): ScoreDetailEntry[] {
  const poomsae = prefix === 'first' || prefix === 'second' ? prefix : null
  const ids = onMat ? new Set(onMat.map((row) => row?.id_participant).filter(Boolean)) : null
  return newestPerKey(
    details.filter(
      (entry) =>
        entry.order_round === round &&
        (poomsae === null || entry.type_score === poomsae) &&
        (ids === null || ids.has(entry.participant_id)),
    ),
  )
}
