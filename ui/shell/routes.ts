import type { Component } from 'vue'
import { Gamepad2, Inbox, ListOrdered, MonitorPlay } from 'lucide-vue-next'

// One record per route of the operator window. Pages come from their folder's
// index on first use, so a window loads only the pages it shows.

export type PageName = 'EventView' | 'ParticipantView' | 'ScoreView' | 'NotFoundView'

export interface SidebarEntry {
  icon: Component
  // Open the class-group panel when chosen.
  useSidebar: boolean
}

export interface RouteRecord {
  // The hash without "#" and without its query: "/score".
  path: string
  page: Exclude<PageName, 'NotFoundView'>
  load: () => Promise<Component>
  label: string
  // Whether the page gets statusWs, dataWs and sendWs.
  liveProps: boolean
  // Shown as a navigation item of the sidebar.
  sidebar?: SidebarEntry
}

const eventPage = () => import('@/participants').then((folder) => folder.EventView)

export const routeRecords: readonly RouteRecord[] = [
  { path: '/', page: 'EventView', load: eventPage, label: 'Event', liveProps: true },
  {
    path: '/event',
    page: 'EventView',
    load: eventPage,
    label: 'Event',
    liveProps: true,
    sidebar: { icon: Inbox, useSidebar: false },
  },
  {
    path: '/participants',
    page: 'ParticipantView',
    load: () => import('@/participants').then((folder) => folder.ParticipantView),
    label: 'Participant',
    liveProps: false,
    sidebar: { icon: ListOrdered, useSidebar: false },
  },
  {
    path: '/score',
    page: 'ScoreView',
    load: () => import('@/console').then((folder) => folder.ScoreView),
    label: 'Score',
    liveProps: true,
    sidebar: { icon: Gamepad2, useSidebar: true },
  },
]

export const mediaPath = '#/media'
export const defaultLabel = 'Event'

export interface SidebarItem {
  title: string
  url: string
  icon: Component
  useSidebar: boolean
  // Open a new media window instead of navigating.
  newTab: boolean
}

// The navigation items in order: the routes that have one, then the media window,
// which is no route of the operator window.
export const sidebarItems: readonly SidebarItem[] = [
  ...routeRecords.flatMap((route) =>
    route.sidebar ? [{ title: route.label, url: '#' + route.path, newTab: false, ...route.sidebar }] : [],
  ),
  { title: 'Media', url: mediaPath, icon: MonitorPlay, useSidebar: false, newTab: true },
]

// "#/score?id=5" -> "/score"; an empty rest counts as "/".
export function routeKey(path: string): string {
  const rest = path.slice(1)
  const query = rest.indexOf('?')
  const key = query === -1 ? rest : rest.slice(0, query)
  return key === '' ? '/' : key
}

// Compared as texts, so keys such as "constructor" find nothing.
export function routeFor(path: string): RouteRecord | undefined {
  const key = routeKey(path)
  return routeRecords.find((route) => route.path === key)
}

export function resolveRoute(path: string): PageName {
  return routeFor(path)?.page ?? 'NotFoundView'
}

// Every page but those whose record says otherwise gets the live connection.
export function getsLiveProps(path: string): boolean {
  return routeFor(path)?.liveProps ?? true
}

// The whole hash, query included, must equal an item's url.
export function labelFor(path: string, items: readonly Pick<SidebarItem, 'title' | 'url'>[] = sidebarItems): string {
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
