import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { chooseDataSource, hostAddressRoute, liveAddress, localIp, useDirectDB } from '@/data'
import { FakeHost, sqliteAvailable } from '@/data/testing/fakeHost'
import { setBridgeForTests } from '@/data/invoke'
import type { HostCommand } from '@/data'
import { runStartup } from './startup'

// The data layer's fake host, plus the one application command the start-up uses.
let host: FakeHost
let localAddress: () => unknown
let fetchMock: ReturnType<typeof vi.fn>

type Answer = { status?: number; type?: string; body: string } | Error

function answerWith(answers: Record<string, Answer>) {
  fetchMock = vi.fn(async (address: string) => {
    const answer = answers[address]
    if (!answer) throw new Error('unexpected request ' + address)
    if (answer instanceof Error) throw answer
    return new Response(answer.body, {
      status: answer.status ?? 200,
      headers: answer.type ? { 'Content-Type': answer.type } : {},
    })
  })
  vi.stubGlobal('fetch', fetchMock)
}

const json = (body: string): Answer => ({ type: 'application/json', body })
const html = (body = '<!doctype html><p>not here</p>'): Answer => ({ type: 'text/html', body })

beforeEach(() => {
  host = new FakeHost()
  localAddress = () => '192.168.1.5'
  setBridgeForTests(async (cmd, args) => (cmd === 'get_local_ip' ? localAddress() : host.invoke(cmd, args)))
  answerWith({})
  setActivePinia(createPinia())
  chooseDataSource(null)
  useDirectDB.value = false
  localIp.value = ''
  vi.spyOn(console, 'log').mockImplementation(() => {})
  vi.spyOn(console, 'warn').mockImplementation(() => {})
  vi.spyOn(console, 'error').mockImplementation(() => {})
})
afterEach(() => {
  host.dispose()
  vi.unstubAllGlobals()
  vi.restoreAllMocks()
})

const commands = () => host.calls.map((call) => call.cmd)
const failLoad = () => host.failWhen('sql|load', () => 'unable to open database file')

describe.skipIf(!sqliteAvailable)('with the local database', () => {
  it.each([
    ['192.168.1.5', '192.168.1.5'],
    [null, '127.0.0.1'],
    [undefined, '127.0.0.1'],
  ])('get_local_ip answering %j gives localIp %j and a live status at once', async (answer, expected) => {
    localAddress = () => answer
    await expect(runStartup()).resolves.toEqual({ status: true })
    expect(localIp.value).toBe(expected)
    expect(useDirectDB.value).toBe(true)
    expect(fetchMock).not.toHaveBeenCalled()
  })

  it('stops when the host command fails, after the database is open', async () => {
    localAddress = () => {
      throw new Error('command get_local_ip not found')
    }
    await expect(runStartup()).rejects.toThrow('get_local_ip')
    expect(localIp.value).toBe('')
    expect(commands()).toContain('sql|execute')
  })
})

describe('on the companion service after a failed database load', () => {
  it.each<[string, Answer, Answer, string, boolean]>([
    ['both answer', json('{"ip":"10.0.0.7"}'), json('{"status":true}'), '10.0.0.7', true],
    ['no address, not alive', json('{"ip":null}'), json('{"status":false}'), '127.0.0.1', false],
    ['an address field missing', json('{"address":"10.0.0.7"}'), json('{"status":true}'), '127.0.0.1', true],
    // Bodies that are not JSON read as empty records.
    ['non-JSON bodies', html(), html(), '127.0.0.1', false],
    [
      'JSON sent as plain text',
      { type: 'text/plain', body: '{"ip":"10.0.0.7"}' },
      { type: 'text/plain', body: '{"status":true}' },
      '127.0.0.1',
      false,
    ],
    // A null or false reply is no record: localIp stays empty.
    ['a null address reply', json('null'), json('{"status":true}'), '', true],
    ['a false address reply', json('false'), json('null'), '', false],
    ['a status that is only truthy', json('{"ip":"10.0.0.7"}'), json('{"status":"true"}'), '10.0.0.7', false],
  ])('%s', async (_, address, live, expectedIp, expectedStatus) => {
    failLoad()
    answerWith({ [hostAddressRoute]: address, [liveAddress]: live })
    await expect(runStartup()).resolves.toEqual({ status: expectedStatus })
    expect(localIp.value).toBe(expectedIp)
    expect(fetchMock.mock.calls.map(([url]) => url)).toEqual([hostAddressRoute, liveAddress])
    expect(useDirectDB.value).toBe(false)
    // Neither the schema nor the host's address command is tried.
    expect(commands()).toEqual(['path|resolve_directory', 'fs|exists', 'fs|mkdir', 'sql|load'])
    expect(console.warn).toHaveBeenCalledWith('sqlite failed to onboard', expect.any(Error))
  })

  it.each<[string, Answer, Answer | undefined, string]>([
    ['the service is unreachable', new TypeError('Load failed'), undefined, ''],
    ['the address route answers 404', { status: 404, type: 'text/plain', body: 'no route' }, undefined, ''],
    ['a JSON-typed body does not parse', json('{not json'), undefined, ''],
    ['the liveness route answers 500', json('{"ip":"10.0.0.7"}'), { status: 500, body: 'boom' }, '10.0.0.7'],
  ])('stops when %s', async (_, address, live, expectedIp) => {
    failLoad()
    answerWith(live ? { [hostAddressRoute]: address, [liveAddress]: live } : { [hostAddressRoute]: address })
    await expect(runStartup()).rejects.toBeDefined()
    expect(localIp.value).toBe(expectedIp)
    expect(fetchMock).toHaveBeenCalledTimes(live ? 2 : 1)
    expect(console.error).toHaveBeenCalledWith('Fetch error:', expect.anything())
  })
})

describe('steps that stop the start-up before any address', () => {
  it.for<[string, HostCommand, string[]]>([
    ['the data folder cannot be created', 'fs|mkdir', ['path|resolve_directory', 'fs|exists', 'fs|mkdir']],
    ['the data folder cannot be tested for', 'fs|exists', ['path|resolve_directory', 'fs|exists']],
    ['the schema script fails', 'sql|execute', ['path|resolve_directory', 'fs|exists', 'fs|mkdir', 'sql|load', 'sql|execute']],
  ])('%s', async ([, failing, reached], { skip }) => {
    // Reaching the schema needs a real load.
    if (failing === 'sql|execute' && !sqliteAvailable) skip()
    host.failWhen(failing, () => 'refused')
    await expect(runStartup()).rejects.toThrow('refused')
    expect(commands()).toEqual(reached)
    expect(localIp.value).toBe('')
    expect(fetchMock).not.toHaveBeenCalled()
  })
})
