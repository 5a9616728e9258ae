import { sidebarItems, type SidebarItem } from './sidebarItems'

// The hash router's rules, kept free of components so they can be checked alone.

export type PageName = 'EventView' | 'ParticipantView' | 'ScoreView' | 'NotFoundView'

export const routeTable: ReadonlyMap<string, PageName> = new Map<string, PageName>([
  ['/', 'EventView'],
  ['/event', 'EventView'],
  ['/participants', 'ParticipantView'],
  ['/score', 'ScoreView'],
])

export const mediaPath = '#/media'
export const defaultLabel = 'Event'

// "#/score?id=5" -> "/score"; an empty rest counts as "/".
export function routeKey(path: string): string {
  const rest = path.slice(1)
  const query = rest.indexOf('?')
  const key = query === -1 ? rest : rest.slice(0, query)
  return key === '' ? '/' : key
}

// A Map, so that keys such as "constructor" find nothing.
export function resolveRoute(path: string): PageName {
  return routeTable.get(routeKey(path)) ?? 'NotFoundView'
}

// The whole hash, query included, must equal an item's url.
export function labelFor(path: string, items: readonly SidebarItem[] = sidebarItems): string {
  return items.find((item) => item.url === path)?.title ?? defaultLabel
}

export function idQueryOf(path: string): string | null {
  const query = path.indexOf('?')
  if (query === -1) return null
  return new URLSearchParams(path.slice(query + 1)).get('id')
}

// Only the exact hash makes a media window; "#/media?x=1" is an operator page.
export function isMediaPath(path: string): boolean {
  return path === mediaPath
}
