import { mount } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h, nextTick, ref } from 'vue'
import MediaFit from './MediaFit.vue'
import { fitScale } from './fitScale'

// A window 600 px tall whose screen needs `needed` px at scale 1: the fit box
// grows by the inverse of its scale, its content keeps its size.
const windowHeight = 600
let needed = 900
let layouts = 0
// A read of the layout after a change of content or scale costs a layout; more reads of it do not.
let dirty = true
let laidOutAt = 1
let frames: FrameRequestCallback[] = []

const scaleOf = (el: HTMLElement) => Number(/scale\(([\d.]+)\)/.exec(el.style.transform)?.[1] ?? 1)
const isFitBox = (el: HTMLElement) => el.dataset.part === 'fit-inner'
const fresh = () => fitScale((s) => needed <= windowHeight / s)

beforeEach(() => {
  needed = 900
  layouts = 0
  dirty = true
  laidOutAt = 1
  frames = []
  vi.stubGlobal('requestAnimationFrame', (cb: FrameRequestCallback) => frames.push(cb))
  vi.stubGlobal('cancelAnimationFrame', vi.fn())
  vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockImplementation(function (this: HTMLElement) {
    return isFitBox(this) ? windowHeight / scaleOf(this) : 0
  })
  vi.spyOn(HTMLElement.prototype, 'scrollHeight', 'get').mockImplementation(function (this: HTMLElement) {
    if (!isFitBox(this)) return 0
    if (dirty || scaleOf(this) !== laidOutAt) layouts += 1
    dirty = false
    laidOutAt = scaleOf(this)
    return Math.max(needed, windowHeight / scaleOf(this))
  })
})
afterEach(() => {
  vi.unstubAllGlobals()
  vi.restoreAllMocks()
})

async function nextFrame() {
  await nextTick()
  await Promise.resolve()
  const due = frames.splice(0)
  for (const cb of due) cb(0)
}

function mountFit() {
  const text = ref('-')
  const extra = ref(false)
  const key = ref('live')
  const Screen = defineComponent(
    () => () =>
      h(MediaFit, { layoutKey: key.value }, () => [
        h('span', { 'data-text': '' }, text.value),
        extra.value ? h('div', 'more') : null,
      ]),
  )
  const wrapper = mount(Screen, { attachTo: document.body })
  const box = wrapper.find('[data-part=fit-inner]').element as HTMLElement
  const styleWrites: string[] = []
  const watcher = new MutationObserver((records) => records.forEach(() => styleWrites.push(box.style.transform)))
  watcher.observe(box, { attributes: true, attributeFilter: ['style'] })
  return { wrapper, box, text, extra, key, styleWrites, watcher }
}

describe('MediaFit', () => {
  it('lays a screen too tall for its window out at the largest scale that fits, in a few layouts', () => {
    const { box, wrapper } = mountFit()
    expect(Number(box.dataset.scale)).toBe(fresh())
    // Scale 1, then the guess read off its overflow and the scale above it.
    expect(layouts).toBeLessThanOrEqual(3)
    wrapper.unmount()
  })

  it.each([
    ['still fits: one layout at the scale in use and no style written', 900, 1, 0],
    ['no longer fits: the screen is scaled down again', 1000, 4, 1],
  ])('a text edited in place that %s', async (_, after, mostLayouts, writes) => {
    const { box, text, styleWrites, wrapper } = mountFit()
    await nextTick()
    styleWrites.length = 0
    layouts = 0
    needed = after
    text.value = '2.50'
    dirty = true
    await nextFrame()
    await nextTick()
    expect(Number(box.dataset.scale)).toBe(fresh())
    expect(layouts).toBeLessThanOrEqual(mostLayouts)
    expect(styleWrites.length > 0).toBe(writes > 0)
    wrapper.unmount()
  })

  it('a change of what is on screen searches anew and takes room that was left', async () => {
    const { box, extra, wrapper } = mountFit()
    needed = 700
    extra.value = true
    dirty = true
    await nextFrame()
    expect(Number(box.dataset.scale)).toBe(fresh())
    expect(Number(box.dataset.scale)).toBeGreaterThan(0.85)
    wrapper.unmount()
  })

  it('a screen of a kind seen before starts from the scale that kind found', async () => {
    const { box, key, extra, wrapper } = mountFit()
    const live = Number(box.dataset.scale)
    needed = 1400
    key.value = 'result'
    extra.value = true
    dirty = true
    await nextFrame()
    expect(Number(box.dataset.scale)).toBe(fresh())
    needed = 900
    key.value = 'live'
    extra.value = false
    dirty = true
    layouts = 0
    await nextFrame()
    expect(Number(box.dataset.scale)).toBe(live)
    expect(layouts).toBe(2)
    wrapper.unmount()
  })
})
