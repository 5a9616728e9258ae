import { readFileSync } from 'node:fs'
import { fileURLToPath, URL } from 'node:url'
import { defineConfig } from 'vitest/config'
import vue from '@vitejs/plugin-vue'
import tailwindcss from '@tailwindcss/vite'
import { chunkReport } from './build/chunkReport'

// The product version is written once, in package.json.
const { version } = JSON.parse(readFileSync(new URL('./package.json', import.meta.url), 'utf8')) as { version: string }

const root = fileURLToPath(new URL('.', import.meta.url)).replace(/\/$/, '')

export default defineConfig({
  root,
  base: '/',
  define: { __APP_VERSION__: JSON.stringify(version) },
  plugins: [vue(), tailwindcss(), chunkReport(root)],
  resolve: {
    alias: { '@': root },
  },
  build: {
    outDir: fileURLToPath(new URL('../dist/poomsae', import.meta.url)),
    emptyOutDir: true,
    // Assets are served from memory; inlining would only bloat the bundle.
    assetsInlineLimit: 0,
  },
  test: {
    environment: 'jsdom',
    include: ['**/*.test.ts'],
    exclude: ['node_modules/**'],
    // Many tests run real SQLite through a child process; on a loaded machine 5 s is too tight.
    testTimeout: 30_000,
    hookTimeout: 30_000,
  },
})
