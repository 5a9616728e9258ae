import type { ClassGroup, ScoreDetailEntry } from '@/data'

export function chosenGroup(groups: readonly ClassGroup[], choice: string | null | undefined): ClassGroup | undefined {
  return groups.find((group) => group.group === choice)
}

// The preview shows the current round, and the current poomsae while one is called.
export function consoleDetails(
  details: readonly ScoreDetailEntry[],
  round: number,
  prefix: string | null | undefined,
): ScoreDetailEntry[] {
  const poomsae = prefix === 'first' || prefix === 'second' ? prefix : null
  return details.filter((entry) => entry.order_round === round && (poomsae === null || entry.type_score === poomsae))
}
