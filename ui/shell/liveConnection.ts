import { getCurrentScope, onScopeDispose, readonly, ref, shallowRef, type Ref } from 'vue'
import { markStartup } from './startupMarks'

// The window's one socket to the relay. Everything the browser provides
// (socket, timers, alert, unload) comes in as options so tests can drive it.

export const relayAddress = 'ws://127.0.0.1:5001'
export const reconnectDelayMs = 1000
export const reconnectLimit = 100
export const reconnectFailedText = 'Failed to connect WebSocket after 100 retries'
export const normalCloseCode = 1000
const openState = 1

export type SocketStatus = 'CONNECTING' | 'OPEN' | 'CLOSED'
export type SendWs = (text: string, queue?: boolean) => boolean

// What this client uses of a WebSocket.
export interface SocketLike {
  // The browser's state of the socket (1 = open); a close is seen here before its event runs.
  readonly readyState?: number
  onopen: ((event: Event) => void) | null
  onclose: ((event: CloseEvent) => void) | null
  onmessage: ((event: MessageEvent) => void) | null
  onerror: ((event: Event) => void) | null
  send(text: string): void
  close(code?: number): void
}

export type SocketConstructor = new (url: string) => SocketLike

export interface Timers {
  setTimeout(callback: () => void, ms: number): unknown
  clearTimeout(handle: unknown): void
}

export interface LiveConnectionOptions {
  url?: string
  WebSocket?: SocketConstructor
  timers?: Timers
  alert?: (text: string) => void
}

export interface LiveConnection {
  statusWs: Readonly<Ref<SocketStatus>>
  // A ref keeps equal consecutive texts from counting as a change.
  dataWs: Readonly<Ref<string | null>>
  sendWs: SendWs
  // Closes for good: no reconnection after this.
  close(): void
  // Reconnections made since the last successful open.
  readonly attempts: number
}

const globalTimers: Timers = {
  setTimeout: (callback, ms) => globalThis.setTimeout(callback, ms),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
}

export function createLiveConnection(options: LiveConnectionOptions = {}): LiveConnection {
  const url = options.url ?? relayAddress
  const Socket = options.WebSocket ?? (globalThis.WebSocket as unknown as SocketConstructor)
  const timers = options.timers ?? globalTimers
  const alert = options.alert ?? ((text: string) => globalThis.alert(text))

  const statusWs = ref<SocketStatus>('CONNECTING')
  const dataWs = ref<string | null>(null)
  const socket = shallowRef<SocketLike | null>(null)
  const queue: string[] = []
  let attempts = 0
  let pending: unknown = null
  let closedByWindow = false

  function open(): void {
    pending = null
    if (closedByWindow) return
    statusWs.value = 'CONNECTING'
    const current = new Socket(url)
    socket.value = current

    current.onopen = () => {
      if (socket.value !== current) return
      statusWs.value = 'OPEN'
      markStartup('open')
      attempts = 0
      for (const text of queue.splice(0)) current.send(text)
    }
    current.onmessage = (event) => {
      if (socket.value !== current) return
      dataWs.value = typeof event.data === 'string' ? event.data : String(event.data)
    }
    // Errors need no handler: a failed opening ends in a close too, and the
    // close does the reconnecting.
    current.onclose = () => {
      if (socket.value !== current) return
      socket.value = null
      statusWs.value = 'CLOSED'
      if (closedByWindow) return
      if (attempts < reconnectLimit) {
        attempts += 1
        pending = timers.setTimeout(open, reconnectDelayMs)
      } else {
        alert(reconnectFailedText)
      }
    }
  }

  function sendWs(text: string, queued = true): boolean {
    const current = socket.value
    // A socket that is closing drops what it is given without a word.
    if (current && statusWs.value === 'OPEN' && (current.readyState === undefined || current.readyState === openState)) {
      current.send(text)
      return true
    }
    if (queued) queue.push(text)
    return false
  }

  function close(): void {
    if (closedByWindow) return
    closedByWindow = true
    if (pending !== null) {
      timers.clearTimeout(pending)
      pending = null
    }
    socket.value?.close(normalCloseCode)
  }

  open()

  return {
    statusWs: readonly(statusWs),
    dataWs: readonly(dataWs),
    sendWs,
    close,
    get attempts() {
      return attempts
    },
  }
}

// For a component: one connection for its lifetime, closed when the page is
// about to unload or the component goes away.
export function useLiveConnection(options: LiveConnectionOptions = {}, target: Window = window): LiveConnection {
  const connection = createLiveConnection(options)
  const onBeforeUnload = () => connection.close()
  target.addEventListener('beforeunload', onBeforeUnload)
  if (getCurrentScope()) {
    onScopeDispose(() => {
      target.removeEventListener('beforeunload', onBeforeUnload)
      connection.close()
    })
  }
  return connection
}
