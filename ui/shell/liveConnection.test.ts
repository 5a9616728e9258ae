import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { effectScope, watch } from 'vue'
import { createLiveConnection, reconnectFailedText, useLiveConnection, type LiveConnectionOptions } from './liveConnection'
import { FakeSocket } from './testing/fakeSocket'

let alert: ReturnType<typeof vi.fn<(text: string) => void>>

function options(): LiveConnectionOptions {
  return {
    WebSocket: FakeSocket,
    alert,
    timers: { setTimeout: (callback, ms) => setTimeout(callback, ms), clearTimeout: (handle) => clearTimeout(handle as number) },
  }
}

beforeEach(() => {
  vi.useFakeTimers()
  FakeSocket.made = []
  alert = vi.fn()
})
afterEach(() => {
  vi.useRealTimers()
})

// Lets every current socket fail and waits out the delay, `times` times.
function failRepeatedly(times: number): void {
  for (let i = 0; i < times; i++) {
    FakeSocket.last.drop()
    vi.advanceTimersByTime(1000)
  }
}

describe('reconnection', () => {
  it('makes 101 attempts one second apart while the relay never answers, then alerts once', () => {
    const connection = createLiveConnection(options())
    expect(FakeSocket.made).toHaveLength(1)
    expect(FakeSocket.last.url).toBe('ws://127.0.0.1:5001')
    expect(connection.statusWs.value).toBe('CONNECTING')

    FakeSocket.last.drop()
    expect(connection.statusWs.value).toBe('CLOSED')
    vi.advanceTimersByTime(999)
    expect(FakeSocket.made).toHaveLength(1)
    vi.advanceTimersByTime(1)
    expect(FakeSocket.made).toHaveLength(2)
    expect(connection.statusWs.value).toBe('CONNECTING')

    failRepeatedly(99)
    expect(FakeSocket.made).toHaveLength(101)
    expect(alert).not.toHaveBeenCalled()

    FakeSocket.last.drop()
    expect(alert).toHaveBeenCalledTimes(1)
    expect(alert).toHaveBeenCalledWith(reconnectFailedText)
    expect(reconnectFailedText).toBe('Failed to connect WebSocket after 100 retries')

    vi.advanceTimersByTime(600_000)
    expect(FakeSocket.made).toHaveLength(101)
    expect(alert).toHaveBeenCalledTimes(1)
    expect(connection.statusWs.value).toBe('CLOSED')
  })

  it('counts again from zero after a successful open', () => {
    const connection = createLiveConnection(options())
    failRepeatedly(99)
    // The 100th socket (99th reconnection) gets through.
    expect(FakeSocket.made).toHaveLength(100)
    FakeSocket.last.accept()
    expect(connection.statusWs.value).toBe('OPEN')
    expect(connection.attempts).toBe(0)

    // Without the reset only one more reconnection would be left.
    failRepeatedly(100)
    expect(FakeSocket.made).toHaveLength(200)
    expect(alert).not.toHaveBeenCalled()
    FakeSocket.last.drop()
    expect(alert).toHaveBeenCalledTimes(1)
    vi.advanceTimersByTime(10_000)
    expect(FakeSocket.made).toHaveLength(200)
  })

  it('reconnects after a close of an open socket too', () => {
    const connection = createLiveConnection(options())
    FakeSocket.last.accept()
    FakeSocket.last.drop()
    expect(connection.statusWs.value).toBe('CLOSED')
    vi.advanceTimersByTime(1000)
    expect(FakeSocket.made).toHaveLength(2)
    FakeSocket.last.accept()
    expect(connection.statusWs.value).toBe('OPEN')
  })
})

describe('sending', () => {
  it('keeps texts sent before the open and sends them first, in order, once', () => {
    const connection = createLiveConnection(options())
    expect(connection.sendWs('a')).toBe(false)
    expect(connection.sendWs('skipped', false)).toBe(false)
    FakeSocket.last.drop()
    expect(connection.sendWs('b')).toBe(false)
    vi.advanceTimersByTime(1000)
    expect(connection.sendWs('c')).toBe(false)

    const second = FakeSocket.last
    second.accept()
    expect(connection.sendWs('d')).toBe(true)
    expect(second.sent).toEqual(['a', 'b', 'c', 'd'])
    expect(FakeSocket.made[0].sent).toEqual([])

    // The queue was emptied: the next socket starts clean.
    second.drop()
    vi.advanceTimersByTime(1000)
    FakeSocket.last.accept()
    expect(connection.sendWs('e', false)).toBe(true)
    expect(FakeSocket.last.sent).toEqual(['e'])
  })

  it('a socket already closing, its close event still to come, sends nothing and answers false', () => {
    const connection = createLiveConnection(options())
    const socket = FakeSocket.last
    socket.accept()
    socket.closing()
    expect(connection.statusWs.value).toBe('OPEN')
    expect(connection.sendWs('lost', false)).toBe(false)
    expect(connection.sendWs('held')).toBe(false)
    expect(socket.sent).toEqual([])
    socket.drop()
    vi.advanceTimersByTime(1000)
    FakeSocket.last.accept()
    expect(FakeSocket.last.sent).toEqual(['held'])
  })
})

describe('received texts', () => {
  it('changes dataWs only when the text differs from the previous one, and keeps it after a drop', () => {
    const connection = createLiveConnection(options())
    const seen: (string | null)[] = []
    watch(connection.dataWs, (value) => seen.push(value), { flush: 'sync' })
    expect(connection.dataWs.value).toBeNull()

    const socket = FakeSocket.last
    socket.accept()
    for (const text of ['ping', 'ping', '{"a":1}', '{"a":1}', 'ping']) socket.receive(text)
    expect(seen).toEqual(['ping', '{"a":1}', 'ping'])

    socket.drop()
    expect(connection.dataWs.value).toBe('ping')
    vi.advanceTimersByTime(1000)
    // A late message of the replaced socket is not this window's news.
    socket.receive('late')
    expect(connection.dataWs.value).toBe('ping')
    FakeSocket.last.receive('fresh')
    expect(seen).toEqual(['ping', '{"a":1}', 'ping', 'fresh'])
  })
})

describe('closing by the window', () => {
  it('closes with 1000 on unload and makes no further attempt', () => {
    const scope = effectScope()
    const connection = scope.run(() => useLiveConnection(options(), window))!
    const socket = FakeSocket.last
    socket.accept()

    window.dispatchEvent(new Event('beforeunload'))
    expect(socket.closedWith).toBe(1000)
    socket.drop()
    expect(connection.statusWs.value).toBe('CLOSED')
    vi.advanceTimersByTime(600_000)
    expect(FakeSocket.made).toHaveLength(1)
    expect(alert).not.toHaveBeenCalled()
    scope.stop()
  })

  it('cancels a waiting reconnection when the component goes away', () => {
    const scope = effectScope()
    scope.run(() => useLiveConnection(options(), window))
    FakeSocket.last.drop()
    scope.stop()
    vi.advanceTimersByTime(600_000)
    expect(FakeSocket.made).toHaveLength(1)
  })
})
