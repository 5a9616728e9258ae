/* eslint-disable vue/one-component-per-file -- small screens made for each case */
import { describe, expect, it, vi } from 'vitest'
import { createApp, defineComponent, h, inject, onMounted, onUnmounted } from 'vue'
import { layOutUnseen } from './layOutUnseen'

describe('layOutUnseen', () => {
  it('lays each screen out in the document and leaves nothing there, even for an observer', async () => {
    const seen: string[] = []
    const laidOut = vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect')
    const Screen = defineComponent({
      props: { label: { type: String, required: true } },
      setup(props) {
        onMounted(() => seen.push(`mounted ${props.label} ${document.querySelectorAll('[data-screen]').length}`))
        onUnmounted(() => seen.push(`unmounted ${props.label}`))
        return () => h('div', { 'data-screen': props.label }, props.label)
      },
    })
    const found: number[] = []
    const watcher = new MutationObserver(() => found.push(document.querySelectorAll('[data-screen]').length))
    watcher.observe(document.body, { childList: true, subtree: true })
    const before = document.body.children.length

    layOutUnseen(
      [
        { component: Screen, props: { label: 'result' } },
        { component: Screen, props: { label: 'ranking' } },
      ],
      null,
    )

    expect(seen).toEqual(['mounted result 1', 'unmounted result', 'mounted ranking 1', 'unmounted ranking'])
    expect(laidOut).toHaveBeenCalledTimes(2)
    expect(document.body.children.length).toBe(before)
    await Promise.resolve()
    expect(found).toEqual([0])
    watcher.disconnect()
    laidOut.mockRestore()
  })

  it("gives the screens the app's context and leaves nothing behind when a screen fails", () => {
    const texts: string[] = []
    const Reads = defineComponent(() => {
      const value = String(inject('value'))
      onMounted(() => texts.push(value))
      return () => h('span', value)
    })
    const Fails = defineComponent(() => () => {
      throw new Error('broken screen')
    })
    const app = createApp({ render: () => null })
    app.provide('value', 'from the app')
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {})
    const warnings = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const before = document.body.innerHTML
    try {
      layOutUnseen([{ component: Fails, props: {} }], app._context)
    } catch {
      // Whether it throws is Vue's business; what it leaves behind is ours.
    }
    layOutUnseen([{ component: Reads, props: {} }], app._context)
    expect(texts).toEqual(['from the app'])
    expect(document.body.innerHTML).toBe(before)
    errors.mockRestore()
    warnings.mockRestore()
  })
})
