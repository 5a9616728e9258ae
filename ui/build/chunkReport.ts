import type { Plugin } from 'vite'

// Prints every chunk of the build with its size, and fails the build when the
// code a media window loads holds an operator page, the grid or the spreadsheet
// code: the entry (start-up, data, kit basics, router) with what it imports
// statically, and the media page with what it imports statically.

export interface ChunkFacts {
  fileName: string
  isEntry: boolean
  size: number
  // Module ids (absolute paths) inside the chunk.
  modules: string[]
  // File names of the chunks it imports statically.
  imports: string[]
}

export interface Rule {
  what: string
  matches: (moduleId: string) => boolean
}

export function operatorOnlyRules(root: string): Rule[] {
  const under = (folder: string) => (id: string) => id.startsWith(`${root}/${folder}/`)
  return [
    { what: 'the score console', matches: under('console') },
    { what: 'the event and participant pages', matches: under('participants') },
    {
      what: 'the operator frame',
      matches: (id) => id.startsWith(`${root}/shell/App`) && !/\/shell\/App(\.vue|Opening|MainView)/.test(id),
    },
    { what: 'the grid', matches: (id) => id.includes('/node_modules/tabulator-tables/') },
    { what: 'the spreadsheet code', matches: (id) => id.includes('/node_modules/@e965/xlsx/') },
  ]
}

// A chunk and every chunk it imports statically, in load order.
export function staticClosure(start: ChunkFacts, byName: ReadonlyMap<string, ChunkFacts>): ChunkFacts[] {
  const seen = new Map<string, ChunkFacts>()
  const visit = (chunk: ChunkFacts) => {
    if (seen.has(chunk.fileName)) return
    seen.set(chunk.fileName, chunk)
    for (const name of chunk.imports) {
      const next = byName.get(name)
      if (next) visit(next)
    }
  }
  visit(start)
  return [...seen.values()]
}

export function checkChunks(chunks: ChunkFacts[], root: string): string[] {
  const byName = new Map(chunks.map((chunk) => [chunk.fileName, chunk]))
  const entries = chunks.filter((chunk) => chunk.isEntry)
  if (entries.length !== 1) return [`expected one entry chunk, found ${entries.length}`]
  const entry = entries[0]
  const media = chunks.find((chunk) => chunk.modules.some((id) => id === `${root}/media/index.ts`))
  const problems: string[] = []
  const rules = operatorOnlyRules(root)
  const check = (start: ChunkFacts, window: string, extra: Rule[]) => {
    for (const chunk of staticClosure(start, byName)) {
      for (const rule of [...rules, ...extra]) {
        const found = chunk.modules.find(rule.matches)
        if (found) problems.push(`${window} loads ${rule.what} (${found} in ${chunk.fileName})`)
      }
    }
  }
  check(entry, 'every window', [{ what: 'the media page', matches: (id) => id.startsWith(`${root}/media/`) }])
  if (media) check(media, 'a media window', [])
  else problems.push('no chunk holds the media page')
  return problems
}

export function formatChunks(chunks: ChunkFacts[]): string {
  const rows = [...chunks].sort((a, b) => Number(b.isEntry) - Number(a.isEntry) || b.size - a.size)
  const width = Math.max(...rows.map((chunk) => chunk.fileName.length))
  return rows
    .map(
      (chunk) =>
        `${chunk.fileName.padEnd(width)}  ${(chunk.size / 1024).toFixed(1).padStart(8)} kB${chunk.isEntry ? '  (entry)' : ''}`,
    )
    .join('\n')
}

export function chunkReport(root: string): Plugin {
  return {
    name: 'tavrel-chunk-report',
    apply: 'build',
    generateBundle(_options, bundle) {
      const chunks: ChunkFacts[] = []
      for (const item of Object.values(bundle)) {
        if (item.type !== 'chunk') continue
        chunks.push({
          fileName: item.fileName,
          isEntry: item.isEntry,
          size: new TextEncoder().encode(item.code).length,
          modules: item.moduleIds.map((id) => id.replace(/\?.*$/, '')),
          imports: item.imports,
        })
      }
      console.log('\nJavaScript chunks:\n' + formatChunks(chunks) + '\n')
      const problems = checkChunks(chunks, root)
      if (problems.length > 0) this.error('chunks a media window loads hold operator code:\n' + problems.join('\n'))
    },
  }
}
