import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia, type Pinia } from 'pinia'
import { nextTick } from 'vue'
import {
  activeInCourtPersist,
  appVersion,
  classifiedChoice,
  colorMode,
  dataMasterStore,
  id_event,
  mediaFullScreen,
  modeScoring,
  orderRound,
  poomsaeName,
  prefixStorage,
  productPageUrl,
  setBridgeForTests,
  showRangking,
  sideBarOpen,
  type ParticipantRow,
} from '@/data'
import { Button } from '@/kit/button'
import AppLayout from './AppLayout.vue'
import { activeSidebarItem } from './navigation'
import { reloadPage } from './pageReload'
import { sidebarItems } from './routes'
import { applyColorMode } from './colorMode'
import { clearData } from './footerActions'
import { version as packageVersion } from '../package.json'

vi.mock('./pageReload', () => ({ reloadPage: vi.fn() }))

interface Call {
  cmd: string
  args: Record<string, unknown>
}
let calls: Call[]
let answer: (call: Call) => unknown
let pinia: Pinia
let wrapper: VueWrapper | undefined

beforeEach(() => {
  calls = []
  answer = () => null
  setBridgeForTests(async (cmd, args) => {
    const call = { cmd, args: structuredClone(args) }
    calls.push(call)
    return answer(call)
  })
  pinia = createPinia()
  setActivePinia(pinia)
  activeSidebarItem.value = sidebarItems[0]
  vi.mocked(reloadPage).mockClear()
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  setBridgeForTests(null)
  vi.restoreAllMocks()
  window.location.hash = ''
  document.body.innerHTML = ''
})

async function mountFrame(hash = '') {
  window.location.hash = hash
  wrapper = mount(AppLayout, {
    props: { statusWs: 'OPEN', dataWs: null, sendWs: () => true },
    global: { plugins: [pinia], components: { Button } },
    attachTo: document.body,
  })
  await flushPromises()
  return wrapper
}

const panelState = (frame: VueWrapper) =>
  frame.find('[data-app-sidebar]').element.closest('[data-state]')?.getAttribute('data-state')
const item = (frame: VueWrapper, title: string) => frame.find(`[data-item="${title}"]`)
const groupNames = (frame: VueWrapper) => frame.findAll('[data-group-name]').map((name) => name.element.textContent)

function participants(rows: ParticipantRow[]) {
  dataMasterStore().participants = rows
}

describe('navigation items', () => {
  it('after a reload on #/score shows Event active while the breadcrumb reads Score', async () => {
    const frame = await mountFrame('#/score')
    expect(frame.find('[data-current-label]').text()).toBe('Score')
    expect(item(frame, 'Event').attributes('data-active')).toBe('true')
    expect(item(frame, 'Score').attributes('data-active')).toBe('false')
    expect(frame.find('[data-current-label]').attributes('href')).toBe('#')
  })

  it('Score opens the class-group panel and stores true; Event closes it and stores false', async () => {
    const frame = await mountFrame()
    expect(panelState(frame)).toBe('collapsed')
    await item(frame, 'Score').trigger('click')
    expect(panelState(frame)).toBe('expanded')
    expect(localStorage.getItem('sideBarOpen')).toBe('true')
    expect(item(frame, 'Score').attributes('data-active')).toBe('true')
    expect(activeSidebarItem.value.title).toBe('Score')

    await item(frame, 'Event').trigger('click')
    await nextTick()
    expect(panelState(frame)).toBe('collapsed')
    expect(localStorage.getItem('sideBarOpen')).toBe('false')
    expect(item(frame, 'Event').attributes('data-active')).toBe('true')
  })

  it('starts closed with true stored, then follows the setting when it changes', async () => {
    sideBarOpen.value = false
    await nextTick()
    sideBarOpen.value = true
    await nextTick()
    const frame = await mountFrame()
    expect(panelState(frame)).toBe('collapsed')
    // Clicking Score with true already stored still opens the panel.
    await item(frame, 'Score').trigger('click')
    expect(panelState(frame)).toBe('expanded')
    // Another window closes it.
    sideBarOpen.value = false
    await nextTick()
    expect(panelState(frame)).toBe('collapsed')
  })

  it('the items link to their routes; Media is a plain button without active state', async () => {
    const frame = await mountFrame()
    expect(['Event', 'Participant', 'Score'].map((title) => item(frame, title).attributes('href'))).toEqual([
      '#/event',
      '#/participants',
      '#/score',
    ])
    const media = item(frame, 'Media')
    expect(media.element.tagName).toBe('BUTTON')
    await media.trigger('click')
    expect(media.attributes('data-active')).toBe('false')
  })

  it('two Media clicks ask for two windows whose labels differ by their time', async () => {
    const frame = await mountFrame('#/participants')
    let clock = Date.now()
    const stamps: number[] = []
    vi.spyOn(Date, 'now').mockImplementation(() => ++clock)
    await item(frame, 'Media').trigger('click')
    stamps.push(clock)
    await item(frame, 'Media').trigger('click')
    stamps.push(clock)
    await flushPromises()
    const options = { url: '/#/media', title: 'Tavrel MEDIA' }
    expect(calls).toEqual([
      { cmd: 'webview|create_webview_window', args: { options: { label: 'tab-' + stamps[0], ...options } } },
      { cmd: 'webview|create_webview_window', args: { options: { label: 'tab-' + stamps[1], ...options } } },
    ])
    expect(stamps[0]).not.toBe(stamps[1])
    // The operator window stays where it is.
    expect(window.location.hash).toBe('#/participants')
    expect(activeSidebarItem.value.title).toBe('Event')
  })

  it('a refused window is not reported', async () => {
    answer = () => {
      throw new Error('a window with label tab-1 already exists')
    }
    const frame = await mountFrame()
    await item(frame, 'Media').trigger('click')
    await flushPromises()
    expect(calls).toHaveLength(1)
  })
})

describe('class-group panel', () => {
  const rows: ParticipantRow[] = [
    { id_participant: 'a', participant_no: 1, participant_name: 'Ayu', participant_class: 'u-10' },
    { id_participant: 'b', participant_no: 2, participant_name: 'Budi', participant_class: 'U-9' },
    { id_participant: 'c', participant_no: 3, participant_name: 'Citra', participant_class: 'A' },
    { id_participant: 'd', participant_no: 4, participant_name: 'Dewi', participant_class: 'U-10' },
  ]

  it('lists the groups sorted with numbers compared as numbers, with their participants', async () => {
    id_event.value = 'e1'
    participants(structuredClone(rows))
    const frame = await mountFrame()
    expect(frame.find('[data-class-panel]').text()).toContain(' DATA KLASIFIKASI '.trim())
    expect(groupNames(frame)).toEqual(['A ', 'U-9 ', 'U-10 '])
    const last = frame.findAll('[data-group]')[2]
    expect(last.attributes('href')).toBe('#/score')
    expect(last.text()).toContain('Total 2 Peserta')
    expect(last.text()).toContain('1-Ayu, 4-Dewi')
  })

  it.each(['u-1', 'U-1'])('search %j finds the same groups whatever the case', async (search) => {
    id_event.value = 'e1'
    participants(structuredClone(rows))
    const frame = await mountFrame()
    await frame.find('[data-class-panel] input').setValue(search)
    expect(groupNames(frame)).toEqual(['U-10 '])
    expect(frame.find('[data-class-panel] input').attributes('placeholder')).toBe('Cari Klasifikasi...')
  })

  it('lists nothing without a current event, even with participants stored', async () => {
    id_event.value = ''
    participants(structuredClone(rows))
    const frame = await mountFrame()
    expect(frame.findAll('[data-group]')).toHaveLength(0)
  })

  it('a click chooses the group, which then shows as chosen', async () => {
    id_event.value = 'e1'
    classifiedChoice.value = ''
    participants(structuredClone(rows))
    const frame = await mountFrame()
    await frame.findAll('[data-group]')[1].trigger('click')
    expect(classifiedChoice.value).toBe('U-9')
    const chosen = frame.findAll('[data-group]')[1]
    expect(chosen.classes()).toContain('bg-primary')
    expect(chosen.find('[data-chosen]').exists()).toBe(true)
    expect(frame.findAll('[data-chosen]')).toHaveLength(1)
  })
})

describe('header', () => {
  it('switches the colour mode, the root class and the icon', async () => {
    colorMode.value = 'light'
    const frame = await mountFrame()
    expect(document.documentElement.classList.contains('light')).toBe(true)
    expect(frame.find('[data-sun]').exists()).toBe(true)
    await frame.find('[data-color-mode]').trigger('click')
    await nextTick()
    expect(colorMode.value).toBe('dark')
    expect(localStorage.getItem('tavrel-color-mode')).toBe('dark')
    expect([...document.documentElement.classList].filter((name) => name === 'dark' || name === 'light')).toEqual(['dark'])
    expect(frame.find('[data-moon]').exists()).toBe(true)
    expect(frame.find('[data-logo]').attributes('src')).toMatch(/logo-white/)
  })

  it('the reload button reloads the page', async () => {
    const frame = await mountFrame()
    await frame.find('[data-reload-page]').trigger('click')
    expect(reloadPage).toHaveBeenCalledTimes(1)
  })

  it('switches with transitions off and leaves no pause behind', () => {
    const added: string[] = []
    const append = document.head.appendChild.bind(document.head)
    vi.spyOn(document.head, 'appendChild').mockImplementation((node) => {
      added.push(node.textContent ?? '')
      return append(node)
    })
    applyColorMode('dark')
    expect(added).toEqual([expect.stringContaining('transition:none!important')])
    expect(document.head.querySelectorAll('style')).toHaveLength(0)
    applyColorMode('light')
    expect(document.documentElement.classList.contains('dark')).toBe(false)
  })
})

describe('footer menu', () => {
  async function openMenu(frame: VueWrapper) {
    const trigger = frame.find('[data-footer-trigger]')
    await trigger.trigger('pointerdown', { button: 0, ctrlKey: false, pointerType: 'mouse' })
    await trigger.trigger('keydown', { key: 'Enter' })
    await flushPromises()
    const menu = document.querySelector('[data-footer-menu]')
    expect(menu).not.toBeNull()
    return menu as HTMLElement
  }

  it('shows the version and opens the product page', async () => {
    const frame = await mountFrame()
    expect(frame.find('[data-footer-trigger]').text()).toContain('TAVREL')
    const menu = await openMenu(frame)
    expect(menu.querySelector('[data-version]')?.textContent?.replace(/\s+/g, ' ').trim()).toBe(`version ${packageVersion}`)
    expect(appVersion).toBe(packageVersion)
    expect(menu.querySelector('[data-check-update]')?.textContent).toContain(' Check Update ')
    ;(menu.querySelector('[data-check-update]') as HTMLElement).click()
    await flushPromises()
    expect(calls).toEqual([{ cmd: 'shell|open', args: { path: productPageUrl } }])
  })

  it(' Clear Data  from the menu resets, deletes and reloads', async () => {
    const frame = await mountFrame()
    const menu = await openMenu(frame)
    expect(menu.querySelector('[data-clear-data]')?.textContent).toContain(' Clear Data ')
    ;(menu.querySelector('[data-clear-data]') as HTMLElement).click()
    await vi.waitUntil(() => vi.mocked(reloadPage).mock.calls.length > 0, { timeout: 2000 })
    expect(calls.map((call) => call.cmd)).toEqual(['sql|load', 'sql|close', 'path|resolve_directory', 'fs|remove'])
  })
})

describe('clearData', () => {
  // What the nine reset settings hold, read from storage at the moment the deletion starts.
  const resetKeys = ['modeScoring', 'orderRound', 'poomsaeName', 'showRangking', 'prefixStorage', 'mediaFullScreen', 'id_event']

  function changeSettings() {
    modeScoring.value = 'tkd-poomsae-two'
    orderRound.value = 3
    poomsaeName.value = 'Koryo'
    showRangking.value = 'yes'
    prefixStorage.value = 'second'
    mediaFullScreen.value = true
    id_event.value = 'e1'
    classifiedChoice.value = 'U-9'
    activeInCourtPersist.value = [{ id_participant: 'a' }]
  }

  it.each([
    ['the deletion succeeds', null, 1],
    ['the deletion fails', 'Operation not permitted', 0],
  ])('resets the settings before deleting, also when %s', async (_, failure, reloads) => {
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    changeSettings()
    await nextTick()
    let atFirstCall: Record<string, string | null> | null = null
    answer = (call) => {
      atFirstCall ??= Object.fromEntries(
        [...resetKeys, 'classifiedChoice', 'activeInCourtPersist'].map((key) => [key, localStorage.getItem(key)]),
      )
      if (call.cmd === 'path|resolve_directory') return '/data'
      if (call.cmd === 'fs|remove' && failure) throw new Error(failure)
      return null
    }
    await clearData()
    expect(atFirstCall).toEqual({
      modeScoring: 'tkd-poomsae-single',
      orderRound: '1',
      poomsaeName: 'Taegeuk (1) Il Jang',
      showRangking: 'no',
      prefixStorage: null,
      mediaFullScreen: 'false',
      id_event: null,
      classifiedChoice: '',
      activeInCourtPersist: '[]',
    })
    expect(reloadPage).toHaveBeenCalledTimes(reloads)
    expect(orderRound.value).toBe(1)
  })
})
