// @vitest-environment node
import { existsSync, readFileSync } from 'node:fs'
import { fileURLToPath } from 'node:url'
import { describe, expect, it } from 'vitest'

const root = fileURLToPath(new URL('..', import.meta.url))
const page = readFileSync(root + 'index.html', 'utf8')

describe('the entry page', () => {
  it('links only files that ship', () => {
    const linked = [...page.matchAll(/\s(?:href|src)="(\/[^"]*)"/g)].map((match) => match[1])
    expect(linked).toContain('/shell/main.ts')
    // Vite serves the page's own files from the UI folder and copies ui/public as is.
    const missing = linked.filter((path) => !existsSync(root + path.slice(1)) && !existsSync(root + 'public' + path))
    expect(missing).toEqual([])
  })
})
