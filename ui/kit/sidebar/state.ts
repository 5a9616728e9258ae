import { computed, type ComputedRef, type Ref } from 'vue'
import { createContext } from 'reka-ui'

export const SIDEBAR_COOKIE_NAME = 'sidebar:state'
export const SIDEBAR_COOKIE_MAX_AGE = 60 * 60 * 24 * 7
export const SIDEBAR_WIDTH = '16rem'
export const SIDEBAR_WIDTH_MOBILE = '18rem'
export const SIDEBAR_WIDTH_ICON = '3rem'
export const SIDEBAR_KEYBOARD_SHORTCUT = 'b'
export const SIDEBAR_MOBILE_QUERY = '(max-width: 768px)'

export interface SidebarContext {
  state: ComputedRef<'expanded' | 'collapsed'>
  open: Ref<boolean>
  setOpen: (value: boolean) => void
  isMobile: Ref<boolean>
  openMobile: Ref<boolean>
  setOpenMobile: (value: boolean) => void
  toggleSidebar: () => void
}

export const [useSidebar, provideSidebarContext] = createContext<SidebarContext>('Sidebar')

/** The cookie text that records the open state; nothing reads it back. */
export function sidebarCookie(open: boolean): string {
  return `${SIDEBAR_COOKIE_NAME}=${open}; path=/; max-age=${SIDEBAR_COOKIE_MAX_AGE}`
}

export function isToggleShortcut(event: Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey'>): boolean {
  return event.key === SIDEBAR_KEYBOARD_SHORTCUT && (event.ctrlKey || event.metaKey)
}

/**
 * The provider's behaviour over its refs: the desktop panel and the mobile
 * sheet keep separate open states, and only the panel's is recorded.
 */
export function createSidebarState(
  open: Ref<boolean>,
  isMobile: Ref<boolean>,
  openMobile: Ref<boolean>,
  writeCookie: (text: string) => void,
): SidebarContext {
  function setOpen(value: boolean) {
    open.value = value
    writeCookie(sidebarCookie(value))
  }
  function setOpenMobile(value: boolean) {
    openMobile.value = value
  }
  function toggleSidebar() {
    if (isMobile.value) setOpenMobile(!openMobile.value)
    else setOpen(!open.value)
  }
  return {
    state: computed(() => (open.value ? 'expanded' : 'collapsed')),
    open,
    setOpen,
    isMobile,
    openMobile,
    setOpenMobile,
    toggleSidebar,
  }
}
