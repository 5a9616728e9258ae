import { fixed3 } from './ranking'

// What the result screen shows: a ScoreResult, or the summary of two poomsae.
export interface ShownResult {
  final: number
  accuracy?: number
  presentation?: number
  deductions?: number
  first?: number | null
  second?: number | null
  final_pres_all?: number
}

export interface FigureBox {
  label: string
  value: string
  boxClass: string
}

export interface ResultLayout {
  kind: 'two' | 'single'
  boxes: FigureBox[]
  // Only in free style: the deductions row under the two boxes.
  deductions: FigureBox | null
  total: string
}

const red = 'bg-red-500 dark:bg-red-800'
const blue = 'bg-blue-400 dark:bg-blue-900'
const yellow = 'bg-yellow-600 dark:bg-yellow-700'
const amber = 'bg-amber-500 dark:bg-amber-600'

// A figure the result lacks shows "-"; a present 0 shows 0.000.
export function figureText(value: number | null | undefined): string {
  return typeof value === 'number' && Number.isFinite(value) ? fixed3(value) : '-'
}

const nonZero = (value: number | null | undefined): value is number => typeof value === 'number' && value !== 0

export function resultLayout(modeScoring: string, result: ShownResult): ResultLayout {
  const total = figureText(result.final)
  if (modeScoring === 'tkd-poomsae-two') {
    const hasFirst = nonZero(result.first)
    const hasSecond = nonZero(result.second)
    return {
      kind: 'two',
      boxes: [
        {
          label: hasFirst ? '1st' : 'ACC',
          value: figureText(hasFirst ? result.first : result.accuracy),
          boxClass: hasFirst ? yellow : red,
        },
        {
          label: hasSecond ? '2nd' : 'PRES',
          value: figureText(hasSecond ? result.second : result.presentation),
          boxClass: hasFirst ? yellow : blue,
        },
      ],
      deductions: null,
      total,
    }
  }
  const freestyle = modeScoring === 'tkd-poomsae-freestyle'
  return {
    kind: 'single',
    boxes: [
      { label: freestyle ? 'TECH' : 'ACC', value: figureText(result.accuracy), boxClass: red },
      { label: 'PRES', value: figureText(result.presentation), boxClass: blue },
    ],
    deductions: freestyle ? { label: 'D&P:', value: figureText(result.deductions), boxClass: amber } : null,
    total,
  }
}
