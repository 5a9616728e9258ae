// Named points of a window's start-up on the page's performance timeline, so
// that the start-up benchmark can tell where the time goes. Nothing reads them
// in the app itself.
export type StartupMark = 'bundle' | 'mounted' | 'database' | 'address' | 'ready' | 'open'

export function markStartup(name: StartupMark): void {
  globalThis.performance?.mark?.(`tavrel:${name}`)
}
