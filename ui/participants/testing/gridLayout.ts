// jsdom lays nothing out; give the grid's boxes sizes so that it renders its rows.
const sized = ['offsetHeight', 'offsetWidth', 'clientHeight', 'clientWidth'] as const

export function giveBoxesSizes(): () => void {
  const saved = new Map<string, PropertyDescriptor | undefined>()
  for (const name of sized) {
    saved.set(name, Object.getOwnPropertyDescriptor(HTMLElement.prototype, name))
    Object.defineProperty(HTMLElement.prototype, name, {
      configurable: true,
      get(this: HTMLElement) {
        if (name === 'clientHeight' && this.classList.contains('tabulator-tableholder')) return 500
        return name.endsWith('Width') ? 120 : 24
      },
    })
  }
  return () => {
    for (const [name, descriptor] of saved) {
      if (descriptor) Object.defineProperty(HTMLElement.prototype, name, descriptor)
      else delete (HTMLElement.prototype as unknown as Record<string, unknown>)[name]
    }
  }
}
