import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { defineConfig, globalIgnores } from 'eslint/config'
import js from '@eslint/js'
import tseslint from 'typescript-eslint'
import pluginVue from 'eslint-plugin-vue'
import boundaries from 'eslint-plugin-boundaries'
import prettier from 'eslint-config-prettier'
import globals from 'globals'

const here = path.dirname(fileURLToPath(import.meta.url))

// The folders of the UI and the one direction of imports between them
// (ui/README.md explains each folder).
const screens = ['media', 'console', 'participants']
const folders = ['kit', 'data', 'scoring', 'boards', 'shell', 'assets', ...screens]

const to = (...types) => ({ to: { element: { types } } })
// Only through the folder's index, so a folder can change inside without its users noticing.
const throughIndex = (...types) => ({ to: { element: { types, fileInternalPath: 'index.ts' } } })

const policies = [
  // Each folder may use its own files and the artwork.
  ...folders.map((type) => ({ from: { element: { type } }, allow: to(type, 'assets') })),
  { from: { element: { type: 'scoring' } }, allow: throughIndex('data') },
  { from: { element: { type: 'boards' } }, allow: [throughIndex('data'), to('scoring', 'kit')] },
  ...screens.map((type) => ({
    from: { element: { type } },
    allow: [
      throughIndex('data'),
      to('boards', 'scoring', 'kit'),
      // From the frame, only the types of the live connection.
      {
        to: { element: { type: 'shell', fileInternalPath: 'liveConnection.ts' } },
        dependency: { kind: 'type' },
      },
    ],
  })),
  { from: { element: { type: 'shell' } }, allow: [throughIndex('data', ...screens), to('kit')] },
  // Tests may reach the data layer's single modules and its test helpers.
  {
    from: { file: { categories: 'test' }, element: { types: ['scoring', 'boards', 'shell', ...screens] } },
    allow: to('data'),
  },
]

export default defineConfig([
  globalIgnores(['node_modules/', 'dist/', '../dist/']),
  js.configs.recommended,
  ...tseslint.configs.recommended,
  ...pluginVue.configs['flat/recommended'],
  {
    files: ['**/*.{ts,vue,js}'],
    languageOptions: {
      ecmaVersion: 'latest',
      sourceType: 'module',
      globals: { ...globals.browser, ...globals.node },
      parserOptions: { parser: tseslint.parser, extraFileExtensions: ['.vue'] },
    },
    rules: {
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_' }],
      // Kit components keep their short names (Button, Card, …), and Button is
      // registered for every template under that name.
      'vue/multi-word-component-names': 'off',
      'vue/no-reserved-component-names': 'off',
      // Optional typed props are undefined by design.
      'vue/require-default-prop': 'off',
    },
  },
  {
    files: ['**/*.cjs'],
    languageOptions: { sourceType: 'commonjs', globals: globals.node },
    rules: { '@typescript-eslint/no-require-imports': 'off' },
  },
  {
    files: ['**/*.{ts,vue}'],
    ignores: ['eslint.config.js', 'vite.config.ts', 'env.d.ts', 'lint/**', 'build/**'],
    plugins: { boundaries },
    settings: {
      'import/resolver': { [path.join(here, 'lint/aliasResolver.cjs')]: {} },
      'boundaries/root-path': here,
      'boundaries/elements': folders.map((type) => ({ type, pattern: type })),
      'boundaries/files': [{ category: 'test', pattern: ['**/*.test.ts', '**/testing/**'] }],
    },
    rules: {
      'boundaries/dependencies': ['error', { default: 'disallow', policies }],
      'boundaries/no-unknown-files': 'error',
    },
  },
  prettier,
])
