import { afterEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { mount } from '@vue/test-utils'
import { Toaster, toast } from './index'

afterEach(() => {
  vi.restoreAllMocks()
  vi.useRealTimers()
  document.body.innerHTML = ''
})

// Listeners each toast leaves on the document once it has gone, by type.
function documentListeners() {
  const live = new Map<string, Set<unknown>>()
  const add = document.addEventListener.bind(document)
  const remove = document.removeEventListener.bind(document)
  vi.spyOn(document, 'addEventListener').mockImplementation((type: string, fn: unknown, options?: unknown) => {
    if (!live.has(type)) live.set(type, new Set())
    live.get(type)!.add(fn)
    add(type, fn as EventListener, options as AddEventListenerOptions)
  })
  vi.spyOn(document, 'removeEventListener').mockImplementation((type: string, fn: unknown, options?: unknown) => {
    live.get(type)?.delete(fn)
    remove(type, fn as EventListener, options as EventListenerOptions)
  })
  return (type: string) => live.get(type)?.size ?? 0
}

describe('toasts over a day', () => {
  // A court shows a toast with every call: hundreds a day in one window.
  it('leave no document listener behind once they are gone', async () => {
    vi.useFakeTimers()
    const count = documentListeners()
    const wrapper = mount(Toaster, { attachTo: document.body })
    await nextTick()
    const before = count('visibilitychange')
    for (let i = 0; i < 5; i++) {
      toast.success(`Peserta ${i}`)
      await nextTick()
      await vi.advanceTimersByTimeAsync(10)
      expect(document.querySelectorAll('[data-sonner-toast]').length).toBe(1)
      toast.dismiss()
      // Past the exit animation and the unmount that follows it.
      await vi.advanceTimersByTimeAsync(1000)
      await nextTick()
      expect(document.querySelectorAll('[data-sonner-toast]').length).toBe(0)
    }
    expect(count('visibilitychange')).toBe(before)
    wrapper.unmount()
  })
})
