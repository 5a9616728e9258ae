import type { ClassGroup, ParticipantRow } from '@/data'

// The class-group panel's list: nothing without a current event; otherwise the
// groups whose name holds the search text (any letter case), sorted by name with
// runs of digits compared as numbers (U-9 before U-10).

const byName = new Intl.Collator(undefined, { numeric: true })

export function listedGroups(groups: readonly ClassGroup[], eventId: string | null | undefined, search: string): ClassGroup[] {
  if (!eventId) return []
  const wanted = search.toLowerCase()
  return groups.filter((group) => group.group.toLowerCase().includes(wanted)).sort((a, b) => byName.compare(a.group, b.group))
}

// "1-Ayu, 2-Budi": number, "-", name; a missing part stays empty.
export function participantsLine(participants: readonly ParticipantRow[]): string {
  return participants.map((row) => [row.participant_no, '-', row.participant_name].join('')).join(', ')
}
