import type { ScoreDetailEntry } from '@/data'

// A mark as it arrives: a number, or nothing.
export type Mark = ScoreDetailEntry['value_score']

// One referee's marks by score key. The id stands beside the marks, so that a
// result can be refused when the marks come from other referees than the
// registered ones.
export interface RefereeMarks {
  user_id: string
  marks: ReadonlyMap<string, Mark>
}

export interface ScoreResult {
  accuracy: number
  presentation: number
  deductions: number
  final: number
  // Every presentation mark before trimming: the battle tie-break.
  final_pres_all: number
  // Only in a battle competitor's result over two poomsae.
  first?: number
  second?: number
}

// All zero: no result yet.
export function zeroResult(): ScoreResult {
  return { accuracy: 0, presentation: 0, deductions: 0, final: 0, final_pres_all: 0 }
}
