import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia, type Pinia } from 'pinia'
import { watch } from 'vue'
import { Toaster } from 'vue-sonner'
import { chooseDataSource, hostAddressRoute, liveAddress, localIp, useDirectDB } from '@/data'
import { FakeHost, sqliteAvailable } from '@/data/testing/fakeHost'
import { Button } from '@/kit/button'
import App from './App.vue'
import AppMainView from './AppMainView.vue'
import AppOpening from './AppOpening.vue'
import { appStore } from './appStore'
import { setBridgeForTests } from '@/data/invoke'
import { reloadPage } from './pageReload'
import { FakeSocket } from './testing/fakeSocket'

vi.mock('./pageReload', () => ({ reloadPage: vi.fn() }))

let host: FakeHost
let pinia: Pinia

function answerWith(answers: Record<string, { type: string; body: string }>) {
  vi.stubGlobal(
    'fetch',
    vi.fn(async (address: string) => {
      const answer = answers[address]
      if (!answer) throw new TypeError('Load failed')
      return new Response(answer.body, { headers: { 'Content-Type': answer.type } })
    }),
  )
}

beforeEach(() => {
  host = new FakeHost()
  setBridgeForTests(async (cmd, args) => (cmd === 'get_local_ip' ? '192.168.1.5' : host.invoke(cmd, args)))
  answerWith({})
  vi.stubGlobal('WebSocket', FakeSocket)
  FakeSocket.made = []
  pinia = createPinia()
  setActivePinia(pinia)
  chooseDataSource(null)
  localIp.value = ''
  vi.spyOn(console, 'log').mockImplementation(() => {})
  vi.spyOn(console, 'warn').mockImplementation(() => {})
  vi.spyOn(console, 'error').mockImplementation(() => {})
})
afterEach(() => {
  host.dispose()
  vi.unstubAllGlobals()
  vi.restoreAllMocks()
  window.location.hash = ''
  document.body.innerHTML = ''
})

const mainStub = { template: '<div data-test-main />' }

function mountApp() {
  return mount(App, { global: { plugins: [pinia], components: { Button }, stubs: { AppMainView: mainStub } } })
}

describe('App', () => {
  it.skipIf(!sqliteAvailable)('writes useDirectDB false first, then shows the main view once the database is open', async () => {
    useDirectDB.value = true
    const written: boolean[] = []
    watch(useDirectDB, (value) => written.push(value), { flush: 'sync' })

    const wrapper = mountApp()
    expect(written).toEqual([false])
    expect(wrapper.find('[data-opening]').exists()).toBe(true)
    expect(wrapper.findComponent(Toaster).exists()).toBe(true)

    await vi.waitUntil(() => wrapper.find('[data-test-main]').exists(), { timeout: 5000 })
    expect(written).toEqual([false, true])
    expect(wrapper.find('[data-opening]').exists()).toBe(false)
    expect(wrapper.findComponent(Toaster).exists()).toBe(true)
    expect(localIp.value).toBe('192.168.1.5')
    wrapper.unmount()
  })

  it.each([
    ['alive', { type: 'application/json', body: '{"status":true}' }, true],
    ['a non-JSON liveness answer', { type: 'text/html', body: '<p>hello</p>' }, false],
  ])('on the companion service: %s', async (_, live, showsMain) => {
    host.failWhen('sql|load', () => 'unable to open database file')
    answerWith({ [hostAddressRoute]: { type: 'text/html', body: '<p>hello</p>' }, [liveAddress]: live })
    const wrapper = mountApp()
    await vi.waitUntil(() => vi.mocked(fetch).mock.calls.length === 2, { timeout: 5000 })
    await flushPromises()
    expect(localIp.value).toBe('127.0.0.1')
    expect(wrapper.find('[data-test-main]').exists()).toBe(showsMain)
    expect(wrapper.find('[data-opening]').exists()).toBe(!showsMain)
    wrapper.unmount()
  })

  it('keeps the opening screen when a step fails', async () => {
    host.failWhen('fs|mkdir', () => 'refused')
    const wrapper = mountApp()
    await vi.waitUntil(() => vi.mocked(console.error).mock.calls.length > 0, { timeout: 5000 })
    await flushPromises()
    expect(wrapper.find('[data-opening]').exists()).toBe(true)
    expect(host.callsOf('sql|load')).toEqual([])
    wrapper.unmount()
  })

  it('follows hash changes into the store and logs the unload', async () => {
    host.failWhen('path|resolve_directory', () => 'refused')
    const wrapper = mountApp()
    await vi.waitUntil(() => vi.mocked(console.error).mock.calls.length > 0, { timeout: 5000 })
    const store = appStore()
    window.location.hash = '#/participants'
    window.dispatchEvent(new HashChangeEvent('hashchange'))
    expect(store.currentPath).toBe('#/participants')
    expect(store.currentLabel).toBe('Participant')

    const unload = new Event('unload')
    window.dispatchEvent(unload)
    expect(console.log).toHaveBeenCalledWith(unload)

    wrapper.unmount()
    window.location.hash = '#/score'
    window.dispatchEvent(new HashChangeEvent('hashchange'))
    expect(store.currentPath).toBe('#/participants')
  })
})

describe('AppOpening', () => {
  it('shows the product, the illustration and a button that logs and reloads', async () => {
    const wrapper = mount(AppOpening, { global: { components: { Button } } })
    expect(wrapper.find('[data-slot=card-title]').text()).toBe('TAVREL')
    expect(wrapper.find('[data-slot=card-title]').element.textContent).toBe(' TAVREL ')
    expect(wrapper.find('[data-slot=card-description]').element.textContent).toBe(' Taekwondo Poomsae ')
    const images = wrapper.findAll('img').map((image) => image.attributes('src'))
    expect(images).toEqual([expect.stringMatching(/logo\.svg/), expect.stringMatching(/Monitor\.svg/)])
    expect(wrapper.find('img').classes()).toContain('size-10')
    // The illustration spans the whole card, not the padded content area.
    const illustration = wrapper.findAll('img')[1]!
    expect(illustration.element.parentElement?.dataset.slot).toBe('card')
    expect(illustration.classes()).toContain('w-full')

    const button = wrapper.find('[data-slot=button]')
    expect(button.element.textContent).toBe(' Mohon Tunggu... ')
    expect(button.find('svg').classes()).toContain('animate-spin')
    await button.trigger('click')
    expect(console.log).toHaveBeenCalledWith('click start engine...')
    expect(reloadPage).toHaveBeenCalledTimes(1)
  })
})

describe('AppMainView', () => {
  async function mountAt(hash: string) {
    window.location.hash = hash
    setActivePinia((pinia = createPinia()))
    const wrapper = mount(AppMainView, { global: { plugins: [pinia], components: { Button } } })
    await vi.waitUntil(
      async () => {
        await flushPromises()
        return wrapper.find('[data-view]').exists()
      },
      { timeout: 5000 },
    )
    return wrapper
  }

  it('shows the media window for exactly #/media, with the last message', async () => {
    const wrapper = await mountAt('#/media')
    expect(wrapper.find('[data-view=media]').exists()).toBe(true)
    expect(FakeSocket.made.map((socket) => socket.url)).toEqual(['ws://127.0.0.1:5001'])
    FakeSocket.last.accept()
    FakeSocket.last.receive('{"n":1}')
    await flushPromises()
    expect(wrapper.findComponent({ name: 'MediaView' }).props('dataWs')).toBe('{"n":1}')
    wrapper.unmount()
  })

  it.each([
    ['#/media?x=1', '404 | Not Found => #/media?x=1'],
    ['#/foo', '404 | Not Found => #/foo'],
  ])('puts %s in the operator frame with the 404 page', async (hash, text) => {
    const wrapper = await mountAt(hash)
    expect(wrapper.find('[data-view=operator]').exists()).toBe(true)
    expect(wrapper.find('h3').text()).toBe(text)
    wrapper.unmount()
  })

  it('hands the connection to the frame and closes it with 1000 when removed', async () => {
    const wrapper = await mountAt('')
    // The page itself comes on demand.
    await vi.waitUntil(
      async () => {
        await flushPromises()
        return wrapper.find('[data-page=event]').exists()
      },
      { timeout: 5000 },
    )
    expect(wrapper.find('[data-status-ws]').text()).toBe('CONNECTING')
    const socket = FakeSocket.last
    socket.accept()
    await flushPromises()
    expect(wrapper.find('[data-status-ws]').text()).toBe('OPEN')

    wrapper.unmount()
    expect(socket.closedWith).toBe(1000)
  })
})

describe('application start', () => {
  it('replaces the loader and has Button registered for every component', async () => {
    host.failWhen('sql|load', () => 'unable to open database file')
    document.body.innerHTML = '<div id="app"><div class="loader"></div></div>'
    await import('./main')
    expect(document.querySelector('.loader')).toBeNull()
    // The opening screen uses Button without importing it.
    const button = document.querySelector('#app [data-slot=button]')
    expect(button?.textContent).toBe(' Mohon Tunggu... ')
    await vi.waitUntil(() => vi.mocked(console.error).mock.calls.some(([first]) => first === 'Fetch error:'), { timeout: 5000 })
  })
})
