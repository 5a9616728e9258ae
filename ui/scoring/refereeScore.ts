import { refereeList } from '@/data'
import { trimHighLow } from './marks'
import { markNumber } from './rounding'
import { zeroResult, type Mark, type RefereeMarks, type ScoreResult } from './types'

const sum = (marks: readonly Mark[]): number => marks.reduce<number>((total, mark) => total + (markNumber(mark) ?? 0), 0)

function mean(marks: readonly Mark[]): number {
  const kept = marks.length >= 3 ? trimHighLow(marks) : marks
  return kept.length === 0 ? 0 : sum(kept) / kept.length
}

// A result exists only when the records are exactly those of the registered
// referees: equal counts alone would let a removed judge's marks stand in for
// a newly added one who has not sent yet.
function complete(records: readonly RefereeMarks[], registeredIds: readonly string[]): boolean {
  if (registeredIds.length === 0 || records.length !== registeredIds.length) return false
  const registered = new Set(registeredIds)
  return records.every((record) => registered.has(record.user_id))
}

export function computeRefereeScore(
  marksList: readonly RefereeMarks[] | null | undefined,
  registeredIds: readonly string[] = refereeList.value.map((referee) => referee.id),
): ScoreResult {
  const records = marksList ?? []
  if (!complete(records, registeredIds)) return zeroResult()

  const accuracyMarks = records.map((record) => record.marks.get('accuracy_score'))
  const presentationMarks = records.map((record) => record.marks.get('presentation_score'))
  const deductionList = records
    .map((record) => markNumber(record.marks.get('deductions_score')) ?? 0)
    .filter((value) => value !== 0)

  const accuracy = mean(accuracyMarks)
  const presentation = mean(presentationMarks)
  // Counted only when three or more referees gave one; it keeps its sign.
  const deductions = deductionList.length > 2 ? deductionList[0] : 0
  return {
    accuracy,
    presentation,
    deductions,
    final: accuracy + presentation + deductions,
    final_pres_all: sum(presentationMarks),
  }
}
