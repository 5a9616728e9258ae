import { groupByField, orderedGroupKeys, type RefereeRecord, type ScoreDetailEntry } from '@/data'
import { fixedText } from './numberText'

export const totalLabel = 'Total Score'

export interface DetailRow {
  userId: string
  // The registered referee's name, or the id when nobody has it any more.
  name: string
  cells: ScoreDetailEntry[][]
  total: ScoreDetailEntry[]
}

export interface DetailTable {
  // The label columns between "Referee" and "Total Score".
  labels: string[]
  rows: DetailRow[]
}

export function detailTable(
  entries: readonly ScoreDetailEntry[],
  round: number,
  referees: readonly RefereeRecord[],
): DetailTable {
  const ofRound = entries.filter((entry) => Number(entry.order_round) === Number(round))
  const byLabel = groupByField(ofRound, 'label_score')
  const labels = orderedGroupKeys(byLabel.keys()).filter((label) => label !== totalLabel)
  const byReferee = groupByField(ofRound, 'user_id')
  const rows = orderedGroupKeys(byReferee.keys()).map((userId) => {
    const own = groupByField(byReferee.get(userId) ?? [], 'label_score')
    return {
      userId,
      name: referees.find((referee) => referee.id === userId)?.name ?? userId,
      cells: labels.map((label) => own.get(label) ?? []),
      total: own.get(totalLabel) ?? [],
    }
  })
  return { labels, rows }
}

export interface DetailCell {
  values: string[]
  average: string | null
}

// Several entries (the two poomsae of a round) stand one under another, with
// their mean when asked; a single entry is its value alone.
export function detailCell(entries: readonly ScoreDetailEntry[], needAverage = false): DetailCell {
  if (entries.length === 0) return { values: [], average: null }
  if (entries.length === 1) return { values: [fixedText(entries[0]!.value_score, 2)], average: null }
  const ordered = entries
    .map((entry, index) => ({ entry, index }))
    .sort((a, b) => Number(a.entry.order_round) - Number(b.entry.order_round) || a.index - b.index)
    .map(({ entry }) => entry)
  const sum = ordered.reduce((total, entry) => total + (Number(entry.value_score) || 0), 0)
  return {
    values: ordered.map((entry) => fixedText(entry.value_score, 2)),
    average: needAverage ? fixedText(sum / ordered.length, 2) : null,
  }
}
