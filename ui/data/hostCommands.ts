// Every host command the pages send, with its arguments and its answer: one
// entry per command. `invoke` and the test host take their names and types
// from here, so the type check catches a mistyped command or argument.

// What the host answers for each row of a batch: what execute answers, or the row's error.
export interface BatchRowAnswer {
  rowsAffected?: number
  lastInsertId?: number
  error?: string
}

interface PathOptions {
  recursive?: boolean
  baseDir?: string
}

export interface WebviewWindowOptions {
  label: string
  url?: string
  title?: string
  width?: number
  height?: number
  fullscreen?: boolean
  resizable?: boolean
  focus?: boolean
  visible?: boolean
}

export interface HostCommands {
  // The application command; answers null when no network route exists.
  get_local_ip: { args: Record<string, never>; answer: string | null }
  'path|resolve_directory': { args: { directory: string; path?: string }; answer: string }
  'fs|exists': { args: { path: string; options?: PathOptions }; answer: boolean }
  'fs|mkdir': { args: { path: string; options?: PathOptions }; answer: null }
  'fs|remove': { args: { path: string; options?: PathOptions }; answer: null }
  // Answers the connection text it was given.
  'sql|load': { args: { db: string }; answer: string }
  'sql|execute': {
    args: { db: string; query: string; values?: unknown[] }
    answer: { rowsAffected: number; lastInsertId: number }
  }
  'sql|execute_batch': { args: { db: string; query: string; rows: unknown[][] }; answer: BatchRowAnswer[] }
  'sql|select': { args: { db: string; query: string; values?: unknown[] }; answer: Record<string, unknown>[] }
  // Without a db, closes every open one; answers whether any was open.
  'sql|close': { args: { db?: string }; answer: boolean }
  'webview|create_webview_window': { args: { options: WebviewWindowOptions }; answer: null }
  'shell|open': { args: { path: string }; answer: null }
  'window|set_fullscreen': { args: { value: boolean; label?: string }; answer: null }
}

export type HostCommand = keyof HostCommands
export type HostArgs<C extends HostCommand> = HostCommands[C]['args']
export type HostAnswer<C extends HostCommand> = HostCommands[C]['answer']

// The arguments may be left out where every one of them is optional.
export type HostArgsParam<C extends HostCommand> =
  Record<string, never> extends HostArgs<C> ? [args?: HostArgs<C>] : [args: HostArgs<C>]
