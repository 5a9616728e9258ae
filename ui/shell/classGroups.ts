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

// The panel cuts the line after two lines of 260px; this many characters fill
// them whatever the names. A group of thousands would otherwise be built and
// laid out whole at every change of the list (a grid edit among them).
export const participantsLineShown = 500

// "1-Ayu, 2-Budi": number, "-", name; a missing part stays empty. Only the
// participants that the shown characters reach are listed.
export function participantsLine(participants: readonly ParticipantRow[]): string {
  let line = ''
  for (const [index, row] of participants.entries()) {
    if (line.length >= participantsLineShown) break
    line += (index > 0 ? ', ' : '') + [row.participant_no, '-', row.participant_name].join('')
  }
  return line
}
