import { fileURLToPath, URL } from 'node:url'
import { defineConfig } from 'vitest/config'
import vue from '@vitejs/plugin-vue'
import tailwindcss from '@tailwindcss/vite'
import { chunkReport } from './build/chunkReport'

const root = fileURLToPath(new URL('.', import.meta.url)).replace(/\/$/, '')

export default defineConfig({
  root,
  base: '/',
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
  },
})
