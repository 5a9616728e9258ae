import { describe, expect, it } from 'vitest'
import { resultLayout, type ShownResult } from './resultFigures'

const single: ShownResult = { accuracy: 2.63333, presentation: 4.1, deductions: 0, final: 6.73333, final_pres_all: 20.5 }
const view = (mode: string, result: ShownResult) => {
  const layout = resultLayout(mode, result)
  const boxes = [...layout.boxes, ...(layout.deductions ? [layout.deductions] : [])]
  return { boxes: boxes.map((b) => [b.label, b.value, b.boxClass.split(' ')[0]]), total: layout.total }
}

describe('resultLayout', () => {
  it.each<[string, string, ShownResult, ReturnType<typeof view>]>([
    [
      'one poomsae',
      'tkd-poomsae-single',
      single,
      {
        boxes: [
          ['ACC', '2.633', 'bg-red-500'],
          ['PRES', '4.100', 'bg-blue-400'],
        ],
        total: '6.733',
      },
    ],
    [
      'free style names TECH and shows a zero deduction as 0.000',
      'tkd-poomsae-freestyle',
      single,
      {
        boxes: [
          ['TECH', '2.633', 'bg-red-500'],
          ['PRES', '4.100', 'bg-blue-400'],
          ['D&P:', '0.000', 'bg-amber-500'],
        ],
        total: '6.733',
      },
    ],
    [
      'two poomsae, a poomsae of its own: ACC and PRES in red and blue',
      'tkd-poomsae-two',
      single,
      {
        boxes: [
          ['ACC', '2.633', 'bg-red-500'],
          ['PRES', '4.100', 'bg-blue-400'],
        ],
        total: '6.733',
      },
    ],
    [
      'two poomsae, the summary: 1st and 2nd in yellow',
      'tkd-poomsae-two',
      { final: 7.063, first: 7.125, second: 7 },
      {
        boxes: [
          ['1st', '7.125', 'bg-yellow-600'],
          ['2nd', '7.000', 'bg-yellow-600'],
        ],
        total: '7.063',
      },
    ],
    [
      'a summary without poomsae figures shows "-"',
      'tkd-poomsae-two',
      { final: 7.063, first: null, second: null },
      {
        boxes: [
          ['ACC', '-', 'bg-red-500'],
          ['PRES', '-', 'bg-blue-400'],
        ],
        total: '7.063',
      },
    ],
    [
      'a first without a second keeps yellow on both, the second box shows presentation',
      'tkd-poomsae-two',
      { final: 7, first: 7, second: 0, presentation: 4 },
      {
        boxes: [
          ['1st', '7.000', 'bg-yellow-600'],
          ['PRES', '4.000', 'bg-yellow-600'],
        ],
        total: '7.000',
      },
    ],
  ])('%s', (_, mode, result, expected) => {
    expect(view(mode, result)).toEqual(expected)
  })
})
