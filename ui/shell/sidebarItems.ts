import type { Component } from 'vue'
import { Gamepad2, Inbox, ListOrdered, MonitorPlay } from 'lucide-vue-next'

export interface SidebarItem {
  title: string
  url: string
  icon: Component
  // Open the class-group panel when chosen.
  useSidebar: boolean
  // Open a new media window instead of navigating.
  newTab: boolean
}

export const sidebarItems: readonly SidebarItem[] = [
  { title: 'Event', url: '#/event', icon: Inbox, useSidebar: false, newTab: false },
  { title: 'Participant', url: '#/participants', icon: ListOrdered, useSidebar: false, newTab: false },
  { title: 'Score', url: '#/score', icon: Gamepad2, useSidebar: true, newTab: false },
  { title: 'Media', url: '#/media', icon: MonitorPlay, useSidebar: false, newTab: true },
]
