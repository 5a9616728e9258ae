import { afterEach, describe, expect, it } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { appStore, pages } from './appStore'
import { ScoreView } from '@/console'
import { MediaView } from '@/media'
import { EventView, ParticipantView } from '@/participants'
import {
  getsLiveProps,
  idQueryOf,
  isMediaPath,
  labelFor,
  resolveRoute,
  routeRecords,
  sidebarItems,
  type PageName,
} from './routes'

describe('hash routes', () => {
  it.each<[string, PageName, string, string | null]>([
    // hash, page, label, id
    ['', 'EventView', 'Event', null],
    ['#', 'EventView', 'Event', null],
    ['#/', 'EventView', 'Event', null],
    ['#/event', 'EventView', 'Event', null],
    ['#/participants', 'ParticipantView', 'Participant', null],
    ['#/score', 'ScoreView', 'Score', null],
    // The label needs the whole hash to match, so a query falls back to "Event".
    ['#/score?id=5', 'ScoreView', 'Event', '5'],
    ['#/score?x=1&id=7&id=8', 'ScoreView', 'Event', '7'],
    ['#/score?id=5?x', 'ScoreView', 'Event', '5?x'],
    ['#?id=3', 'EventView', 'Event', '3'],
    ['#/event?', 'EventView', 'Event', null],
    // No route of its own: the media window is chosen before routing.
    ['#/media', 'NotFoundView', 'Media', null],
    ['#/media?x=1', 'NotFoundView', 'Event', null],
    ['#/foo', 'NotFoundView', 'Event', null],
    ['#/event/', 'NotFoundView', 'Event', null],
    ['#/Score', 'NotFoundView', 'Event', null],
    ['#/id=5', 'NotFoundView', 'Event', null],
    // Keys that an object lookup would find on its prototype.
    ['#constructor', 'NotFoundView', 'Event', null],
    ['#__proto__', 'NotFoundView', 'Event', null],
  ])('%j → %s, label %j, id %j', (hash, page, label, id) => {
    expect(resolveRoute(hash)).toBe(page)
    expect(labelFor(hash)).toBe(label)
    expect(idQueryOf(hash)).toBe(id)
  })

  it('takes the first sidebar item whose url matches', () => {
    const icon = {}
    const items = [
      { title: 'One', url: '#/x', icon, useSidebar: false, newTab: false },
      { title: 'Two', url: '#/x', icon, useSidebar: false, newTab: false },
    ]
    expect(labelFor('#/x', items)).toBe('One')
    expect(labelFor('#/y', items)).toBe('Event')
  })

  it.each([
    ['#/media', true],
    ['#/media?x=1', false],
    ['#/media/', false],
    ['/media', false],
    ['', false],
  ])('media window for %j: %s', (hash, media) => {
    expect(isMediaPath(hash)).toBe(media)
  })
})

describe('route records', () => {
  it('give the sidebar its items in order, the media window last', () => {
    expect(sidebarItems.map(({ title, url, useSidebar, newTab }) => [title, url, useSidebar, newTab])).toEqual([
      ['Event', '#/event', false, false],
      ['Participant', '#/participants', false, false],
      ['Score', '#/score', true, false],
      ['Media', '#/media', false, true],
    ])
    expect(new Set(sidebarItems.map((item) => item.icon)).size).toBe(4)
  })

  it('load each page from its folder', async () => {
    const loaded = await Promise.all(routeRecords.map(async (route) => [route.page, await route.load()]))
    const byName: Record<string, unknown> = { EventView, ParticipantView, ScoreView }
    for (const [name, page] of loaded) expect(page).toBe(byName[name as string])
    expect(Object.values(byName)).not.toContain(MediaView)
  })

  it.each([
    ['#/participants', false],
    ['#/participants?x=1', false],
    ['', true],
    ['#/event', true],
    ['#/score?id=5', true],
    ['#/foo', true],
  ])('live props for %j: %s', (hash, live) => {
    expect(getsLiveProps(hash)).toBe(live)
  })
})

describe('appStore', () => {
  afterEach(() => {
    window.location.hash = ''
  })

  function storeAt(hash: string) {
    window.location.hash = hash
    setActivePinia(createPinia())
    return appStore()
  }

  it('starts from the hash at creation and follows currentPath', () => {
    const store = storeAt('#/score?id=5')
    expect(store.currentPath).toBe('#/score?id=5')
    expect(store.currentView).toBe(pages.ScoreView)
    expect(store.idQuery).toBe('5')
    expect(store.currentLabel).toBe('Event')

    window.location.hash = '#/participants'
    // Only App's listener moves it; the store does not read the location again.
    expect(store.currentPath).toBe('#/score?id=5')

    store.currentPath = '#/foo'
    expect(store.currentView).toBe(pages.NotFoundView)
    store.currentPath = ''
    expect(store.currentView).toBe(pages.EventView)
    expect(store.currentLabel).toBe('Event')
    store.currentPath = '#/participants'
    expect(store.currentView).toBe(pages.ParticipantView)
    expect(store.currentLabel).toBe('Participant')
    expect(store.idQuery).toBeNull()
  })

  it('keeps the two dialog flags apart', () => {
    const store = storeAt('')
    expect([store.visibleDialog, store.visibleDialogMember]).toEqual([false, false])
    store.toogleVisible(true)
    expect([store.visibleDialog, store.visibleDialogMember]).toEqual([true, false])
    store.toogleVisibleMember(true)
    store.toogleVisible(false)
    expect([store.visibleDialog, store.visibleDialogMember]).toEqual([false, true])
  })
})
