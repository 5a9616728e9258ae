import { getCurrentInstance, h, onMounted, onScopeDispose, render, type AppContext, type Component } from 'vue'

export interface UnseenScreen {
  component: Component
  props: Record<string, unknown>
}

// Lays screens out once in a box of the window's size that nobody sees, and
// takes them away again before this task ends, so that no observer of the
// document and no query finds them. The web view looks a font up the first
// time a page lays text out at a size and weight: tens of milliseconds that,
// done here ahead, do not come between a timed step and its screen.
export function layOutUnseen(
  screens: readonly UnseenScreen[],
  appContext: AppContext | null,
  host: HTMLElement = document.body,
): void {
  const box = document.createElement('div')
  box.setAttribute('aria-hidden', 'true')
  box.inert = true
  box.style.cssText = 'position:fixed;inset:0;visibility:hidden;pointer-events:none;overflow:hidden;z-index:-1'
  host.appendChild(box)
  try {
    for (const screen of screens) {
      const node = h(screen.component, screen.props)
      node.appContext = appContext
      render(node, box)
      try {
        // Reading a size lays the document out now.
        void box.firstElementChild?.getBoundingClientRect()
      } finally {
        render(null, box)
      }
    }
  } finally {
    box.remove()
  }
}

// The window widths at which the screens' text sizes step (md and lg).
const widthSteps = ['(min-width: 48rem)', '(min-width: 64rem)']

// In a component: lays `screens` out unseen once the window has drawn its
// first frame, and again whenever its width crosses a step of the text sizes.
export function useUnseenLayout(screens: () => readonly UnseenScreen[]): void {
  const appContext = getCurrentInstance()?.appContext ?? null
  let stopped = false
  let pending = 0
  const soon = () => {
    if (pending) return
    pending = requestAnimationFrame(() => {
      pending = 0
      setTimeout(() => {
        if (!stopped) layOutUnseen(screens(), appContext)
      }, 0)
    })
  }
  const queries = typeof matchMedia === 'function' ? widthSteps.map((q) => matchMedia(q)) : []
  onMounted(() => {
    soon()
    for (const query of queries) query.addEventListener('change', soon)
  })
  onScopeDispose(() => {
    stopped = true
    if (pending) cancelAnimationFrame(pending)
    for (const query of queries) query.removeEventListener('change', soon)
  })
}
