import { groupByField, type ScoreDetailEntry } from '@/data'
import { markNumber } from './rounding'
import type { Mark, RefereeMarks } from './types'

// Ids such as "123456" come first, by value; any other id ("012345") after
// them, in order of first appearance.
const indexLike = /^(0|[1-9][0-9]*)$/
const isIndexLike = (id: string): boolean => indexLike.test(id) && Number(id) < 4294967295

export function marksByReferee(entries: readonly ScoreDetailEntry[]): RefereeMarks[] {
  const groups = groupByField(entries, 'user_id')
  const ids = [...groups.keys()]
  const numeric = ids.filter(isIndexLike).sort((a, b) => Number(a) - Number(b))
  const others = ids.filter((id) => !isIndexLike(id))
  return [...numeric, ...others].map((id) => {
    const marks = new Map<string, Mark>()
    for (const entry of groups.get(id) ?? []) marks.set(entry.key_label, entry.value_score)
    return { user_id: id, marks }
  })
}

// Ascending, absent marks last; then the lowest and the highest dropped.
export function trimHighLow(marks: readonly Mark[]): Mark[] {
  const sorted = marks
    .map((mark, index) => ({ mark, number: markNumber(mark), index }))
    .sort((a, b) => {
      if (a.number === undefined || b.number === undefined) {
        return (a.number === undefined ? 1 : 0) - (b.number === undefined ? 1 : 0) || a.index - b.index
      }
      return a.number - b.number || a.index - b.index
    })
  return sorted.slice(1, -1).map((item) => item.mark)
}
