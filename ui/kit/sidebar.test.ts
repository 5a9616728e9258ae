import { afterEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h, nextTick, ref } from 'vue'
import { mount } from '@vue/test-utils'
import { Sidebar, SidebarMenuButton, SidebarProvider, SidebarTrigger, useSidebar } from './sidebar'
import { createSidebarState, isToggleShortcut, sidebarCookie } from './sidebar/state'

function setup(open: boolean, mobile: boolean) {
  const cookies: string[] = []
  const state = createSidebarState(ref(open), ref(mobile), ref(false), (text) => cookies.push(text))
  return { state, cookies }
}

describe('sidebar state', () => {
  it('toggles the panel on a wide window and records it in the cookie', () => {
    const { state, cookies } = setup(true, false)
    state.toggleSidebar()
    expect(state.open.value).toBe(false)
    expect(state.state.value).toBe('collapsed')
    expect(state.openMobile.value).toBe(false)
    expect(cookies).toEqual(['sidebar:state=false; path=/; max-age=604800'])
    state.toggleSidebar()
    expect(state.state.value).toBe('expanded')
    expect(cookies.at(-1)).toBe('sidebar:state=true; path=/; max-age=604800')
  })

  it('toggles only the sheet on a narrow window, leaving the panel state and cookie alone', () => {
    const { state, cookies } = setup(true, true)
    state.toggleSidebar()
    expect(state.openMobile.value).toBe(true)
    expect(state.open.value).toBe(true)
    state.toggleSidebar()
    expect(state.openMobile.value).toBe(false)
    expect(cookies).toEqual([])
  })

  it('writes the cookie on every setOpen, also when the state does not change', () => {
    const { state, cookies } = setup(false, false)
    state.setOpen(false)
    expect(cookies).toEqual([sidebarCookie(false)])
  })

  it.each([
    [{ key: 'b', ctrlKey: true, metaKey: false }, true],
    [{ key: 'b', ctrlKey: false, metaKey: true }, true],
    [{ key: 'b', ctrlKey: false, metaKey: false }, false],
    [{ key: 'n', ctrlKey: true, metaKey: false }, false],
  ])('shortcut %o -> %s', (event, expected) => {
    expect(isToggleShortcut(event)).toBe(expected)
  })
})

function fakeMatchMedia(matches: boolean) {
  vi.stubGlobal(
    'matchMedia',
    vi.fn((query: string) => ({
      matches,
      media: query,
      onchange: null,
      addEventListener: () => {},
      removeEventListener: () => {},
      addListener: () => {},
      removeListener: () => {},
      dispatchEvent: () => false,
    })),
  )
}

const Probe = defineComponent({
  setup() {
    const sidebar = useSidebar()
    return () => h('output', { 'data-state': sidebar.state.value, 'data-mobile': String(sidebar.openMobile.value) })
  },
})

function pressShortcut() {
  const event = new KeyboardEvent('keydown', { key: 'b', ctrlKey: true, cancelable: true })
  window.dispatchEvent(event)
  return event
}

describe('SidebarProvider', () => {
  afterEach(() => {
    vi.unstubAllGlobals()
    document.body.innerHTML = ''
  })

  it('keeps its own state when open is not bound, and the shortcut toggles it', async () => {
    fakeMatchMedia(false)
    const wrapper = mount(SidebarProvider, { slots: { default: () => h(Probe) }, attachTo: document.body })
    expect(wrapper.find('output').attributes('data-state')).toBe('expanded')
    const event = pressShortcut()
    await nextTick()
    expect(event.defaultPrevented).toBe(true)
    expect(wrapper.find('output').attributes('data-state')).toBe('collapsed')
    expect(wrapper.emitted('update:open')).toEqual([[false]])
    wrapper.unmount()
  })

  it('starts from defaultOpen false and follows a bound open prop', async () => {
    fakeMatchMedia(false)
    const wrapper = mount(SidebarProvider, { props: { defaultOpen: false }, slots: { default: () => h(Probe) } })
    expect(wrapper.find('output').attributes('data-state')).toBe('collapsed')
    await wrapper.setProps({ open: true })
    expect(wrapper.find('output').attributes('data-state')).toBe('expanded')
    wrapper.unmount()
  })

  it('sets the width variables, which a caller style may replace', () => {
    fakeMatchMedia(false)
    const wrapper = mount(SidebarProvider, { attrs: { style: { '--sidebar-width': '350px' } } })
    const root = wrapper.find('[data-slot="sidebar-provider"]').element as HTMLElement
    expect(root.style.getPropertyValue('--sidebar-width')).toBe('350px')
    expect(root.style.getPropertyValue('--sidebar-width-icon')).toBe('3rem')
    wrapper.unmount()
  })

  it('on a narrow window shows the sidebar as a sheet that the shortcut opens and closes', async () => {
    fakeMatchMedia(true)
    const wrapper = mount(SidebarProvider, {
      slots: { default: () => [h(Sidebar, null, () => h('p', { id: 'menu' }, 'menu')), h(Probe)] },
      attachTo: document.body,
    })
    expect(document.querySelector('#menu')).toBeNull()
    pressShortcut()
    await nextTick()
    await nextTick()
    expect(document.querySelector('#menu')).not.toBeNull()
    const sheet = document.querySelector('[data-slot="sidebar"][data-mobile="true"]')
    expect(sheet?.textContent).toContain('Sidebar')
    expect(sheet?.textContent).toContain('Displays the mobile sidebar.')
    expect(sheet?.querySelector('[data-slot="sheet-close"]')).toBeNull()
    // the panel state did not move
    expect(wrapper.find('output').attributes('data-state')).toBe('expanded')
    expect(wrapper.emitted('update:open')).toBeUndefined()
    wrapper.unmount()
  })

  it('the trigger toggles the panel', async () => {
    fakeMatchMedia(false)
    const wrapper = mount(SidebarProvider, { slots: { default: () => [h(SidebarTrigger), h(Probe)] } })
    const trigger = wrapper.find('[data-slot="sidebar-trigger"]')
    expect(trigger.text()).toBe('Toggle Sidebar')
    await trigger.trigger('click')
    expect(wrapper.find('output').attributes('data-state')).toBe('collapsed')
    wrapper.unmount()
  })

  it('marks an active menu button and passes attributes through a tooltip to the button', () => {
    fakeMatchMedia(false)
    const wrapper = mount(SidebarProvider, {
      slots: {
        default: () => h(SidebarMenuButton, { isActive: true, tooltip: 'Event', id: 'event-button' }, () => 'Event'),
      },
    })
    const button = wrapper.find('[data-slot="sidebar-menu-button"]')
    expect(button.attributes('id')).toBe('event-button')
    expect(button.attributes('data-active')).toBe('true')
    expect(button.element.tagName).toBe('BUTTON')
    wrapper.unmount()
  })
})
