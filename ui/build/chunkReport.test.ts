import { describe, expect, it } from 'vitest'
import { checkChunks, formatChunks, type ChunkFacts } from './chunkReport'

const root = '/ui'
const chunk = (fileName: string, modules: string[], imports: string[] = [], isEntry = false): ChunkFacts => ({
  fileName,
  isEntry,
  size: 1024,
  modules: modules.map((id) => (id.startsWith('/') ? id : `${root}/${id}`)),
  imports,
})

const entry = (imports: string[] = [], extra: string[] = []) =>
  chunk(
    'index.js',
    ['shell/main.ts', 'shell/App.vue', 'shell/AppMainView.vue', 'shell/AppOpening.vue', 'data/index.ts', ...extra],
    imports,
    true,
  )
const media = (imports: string[] = [], extra: string[] = []) =>
  chunk('media.js', ['media/index.ts', 'media/MediaView.vue', ...extra], imports)
const frame = chunk('AppLayout.js', ['shell/AppLayout.vue'])
const consolePage = chunk('console.js', ['console/index.ts', 'console/ScoreView.vue'])
const grid = chunk('grid.js', ['/n/node_modules/tabulator-tables/dist/js/tabulator_esm.mjs'])
const sheet = chunk('xlsx.js', ['/n/node_modules/@e965/xlsx/xlsx.mjs'])
const shared = chunk('shared.js', ['kit/button/Button.vue'])

describe('what a media window loads', () => {
  it.each<[string, ChunkFacts[], string[]]>([
    ['pages on demand', [entry(['shared.js']), media(['shared.js']), frame, consolePage, grid, shared], []],
    [
      'a page pulled into the entry',
      [entry([], ['console/ScoreView.vue']), media(), frame],
      ['every window loads the score console (/ui/console/ScoreView.vue in index.js)'],
    ],
    [
      'the media page in the entry',
      [entry([], ['media/MediaView.vue']), media(), frame],
      ['every window loads the media page (/ui/media/MediaView.vue in index.js)'],
    ],
    [
      'the frame imported statically by the entry',
      [entry(['AppLayout.js']), media(), frame],
      ['every window loads the operator frame (/ui/shell/AppLayout.vue in AppLayout.js)'],
    ],
    [
      'the grid and the spreadsheet behind the media page',
      [entry(), media(['shared.js']), { ...shared, imports: ['grid.js', 'xlsx.js'] }, grid, sheet],
      [
        'a media window loads the grid (/n/node_modules/tabulator-tables/dist/js/tabulator_esm.mjs in grid.js)',
        'a media window loads the spreadsheet code (/n/node_modules/@e965/xlsx/xlsx.mjs in xlsx.js)',
      ],
    ],
    ['no media chunk', [entry(), frame], ['no chunk holds the media page']],
  ])('%s', (_, chunks, problems) => {
    expect(checkChunks(chunks, root)).toEqual(problems)
  })

  it('lists the entry first, then by size', () => {
    const text = formatChunks([{ ...frame, size: 2048 }, entry(), { ...media(), size: 512 }])
    expect(text.split('\n').map((line) => line.split(/\s+/)[0])).toEqual(['index.js', 'AppLayout.js', 'media.js'])
    expect(text.split('\n')[0]).toMatch(/1\.0 kB {2}\(entry\)$/)
  })
})
