import { spawnSync } from 'node:child_process'
import { existsSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { dirname, join } from 'node:path'
import type { HostAnswer, HostArgs, HostCommand } from '../hostCommands'
import { setBridgeForTests } from '../invoke'

// A stand-in for the host's path, fs and sql services, backed by the sqlite3
// command-line shell so that the statements run on real SQLite. Every call is
// recorded; any command can be made to fail.

export interface HostCall {
  cmd: HostCommand
  args: Record<string, unknown>
}

// The commands this fake answers, each typed by the host's command list.
type FakeCommand = Exclude<HostCommand, 'get_local_ip' | 'webview|create_webview_window' | 'shell|open' | 'window|set_fullscreen'>
type Handlers = { [C in FakeCommand]: (args: HostArgs<C>) => HostAnswer<C> | Promise<HostAnswer<C>> }

export const sqliteAvailable = spawnSync('sqlite3', ['-version']).status === 0

function literal(value: unknown): string {
  if (value === null || value === undefined) return 'NULL'
  if (typeof value === 'boolean') return value ? '1' : '0'
  if (typeof value === 'number') {
    if (!Number.isFinite(value)) throw new Error('cannot bind ' + value)
    return String(value)
  }
  const text = typeof value === 'string' ? value : JSON.stringify(value)
  return `'${text.replaceAll("'", "''")}'`
}

// The host binds $1, $2, … by position; insist the texts use them that way.
function checkPlaceholders(query: string, values: unknown[]): void {
  if (/\?|:[a-z_]|@[a-z_]/i.test(query.replace(/'[^']*'/g, ''))) throw new Error('unexpected placeholder in ' + query)
  const seen = [...query.matchAll(/\$(\d+)/g)].map((match) => Number(match[1]))
  const highest = Math.max(0, ...seen)
  if (highest !== values.length) throw new Error(`query binds ${highest} values, got ${values.length}: ${query}`)
}

export class FakeHost {
  readonly root = mkdtempSync(join(tmpdir(), 'tavrel-data-'))
  readonly dataDir = join(this.root, 'share')
  readonly calls: HostCall[] = []
  private failures = new Map<HostCommand, (args: Record<string, unknown>) => string | null>()

  constructor() {
    mkdirSync(this.dataDir)
  }

  install(): this {
    setBridgeForTests((cmd, args) => this.invoke(cmd, args))
    return this
  }

  dispose(): void {
    setBridgeForTests(null)
    rmSync(this.root, { recursive: true, force: true })
  }

  // Make a command fail while `when` answers an error text for its arguments.
  failWhen(cmd: HostCommand, when: (args: Record<string, unknown>) => string | null): void {
    this.failures.set(cmd, when)
  }

  clearFailures(): void {
    this.failures.clear()
  }

  callsOf(cmd: HostCommand): HostCall[] {
    return this.calls.filter((call) => call.cmd === cmd)
  }

  get databaseFile(): string {
    return join(this.dataDir, 'tavrel', 'tavrel.db')
  }

  // Direct read of the file, outside the layer under test.
  query<T = Record<string, unknown>>(text: string, values: unknown[] = []): T[] {
    return this.run(this.databaseFile, text, values, true) as T[]
  }

  async invoke(cmd: HostCommand, args: Record<string, unknown>): Promise<unknown> {
    this.calls.push({ cmd, args: structuredClone(args) })
    const failure = this.failures.get(cmd)?.(args)
    if (failure) throw new Error(failure)
    if (!Object.hasOwn(this.handlers, cmd)) throw new Error(`command ${cmd} not found`)
    // The wire is untyped: each handler reads its arguments as the list declares them.
    const handler = this.handlers[cmd as FakeCommand] as (args: Record<string, unknown>) => unknown
    return handler(args)
  }

  private readonly handlers: Handlers = {
    'path|resolve_directory': (args) => {
      if (args.directory !== 'Data') throw new Error('unexpected directory ' + String(args.directory))
      return this.dataDir
    },
    'fs|exists': (args) => existsSync(String(args.path)),
    'fs|mkdir': (args) => {
      mkdirSync(String(args.path), { recursive: Boolean(args.options?.recursive) })
      return null
    },
    'fs|remove': (args) => {
      rmSync(String(args.path), { recursive: Boolean(args.options?.recursive) })
      return null
    },
    'sql|load': (args) => {
      const file = this.fileOf(args.db)
      if (!existsSync(dirname(file))) throw new Error('unable to open database file')
      this.run(file, 'PRAGMA user_version', [], true)
      return args.db
    },
    'sql|execute': (args) => {
      const [row] = this.run(
        this.fileOf(args.db),
        String(args.query) + '\n;SELECT changes() AS rowsAffected, last_insert_rowid() AS lastInsertId;',
        args.values ?? [],
        true,
        String(args.query),
      ) as { rowsAffected: number; lastInsertId: number }[]
      return row
    },
    'sql|execute_batch': async (args) => {
      // Row by row, each answered on its own; the host runs them in one transaction.
      if (!Array.isArray(args.rows)) throw new Error('argument rows must be a list of value lists')
      const answers: HostAnswer<'sql|execute_batch'> = []
      for (const values of args.rows) {
        try {
          answers.push(
            (await this.invoke('sql|execute', { db: args.db, query: args.query, values })) as HostAnswer<'sql|execute'>,
          )
        } catch (error) {
          answers.push({ error: error instanceof Error ? error.message : String(error) })
        } finally {
          this.calls.pop()
        }
      }
      return answers
    },
    'sql|select': (args) =>
      this.run(this.fileOf(args.db), String(args.query), args.values ?? [], true) as Record<string, unknown>[],
    'sql|close': () => true,
  }

  private fileOf(db: unknown): string {
    const text = String(db)
    if (!text.startsWith('sqlite:')) throw new Error('bad connection text ' + text)
    return text.slice('sqlite:'.length)
  }

  private run(file: string, text: string, values: unknown[] = [], json = false, checked = text): unknown[] {
    checkPlaceholders(checked, values)
    const parameters = values.map(
      (value, index) => `INSERT INTO temp.sqlite_parameters VALUES('$${index + 1}', ${literal(value)});`,
    )
    const script = [
      'PRAGMA foreign_keys = ON;',
      '.parameter init',
      ...parameters,
      json ? '.mode json' : '',
      text.trim().endsWith(';') ? text : text + ';',
    ].join('\n')
    const result = spawnSync('sqlite3', ['-bail', file], { input: script, encoding: 'utf8', timeout: 10_000 })
    if (result.status !== 0) throw new Error((result.stderr || 'sqlite3 failed').trim())
    const out = result.stdout.trim()
    if (!out) return []
    // Several statements may each print a JSON array; the last one is the answer.
    const chunks = out.split(/\n(?=\[)/)
    return JSON.parse(chunks[chunks.length - 1]) as unknown[]
  }
}
