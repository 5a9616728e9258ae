// @vitest-environment node
import { createServer, type IncomingMessage, type Server } from 'node:http'
import type { AddressInfo } from 'node:net'
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest'
import { companion } from './companion'
import { companionBase, eventApiBase, liveAddress, participantApiBase } from './constants'
import { fetchJson } from './fetchJson'

interface Seen {
  method: string
  url: string
  headers: IncomingMessage['headers']
  body: string
}

const seen: Seen[] = []
let server: Server
let base = ''

const answers: Record<string, { status: number; type?: string; body: string }> = {
  '/json': { status: 200, type: 'application/json; charset=utf-8', body: '{"status":true,"data":[1,2]}' },
  '/created': { status: 201, type: 'application/json', body: '{"status":true}' },
  '/json-as-text': { status: 200, type: 'text/plain', body: '{"status":true}' },
  '/html': { status: 200, type: 'text/html', body: '<p>hi</p>' },
  '/no-type': { status: 200, body: '{"status":true}' },
  '/missing': { status: 404, type: 'text/plain', body: 'no such route' },
  '/broken': { status: 500, type: 'application/json', body: '{"message":"boom"}' },
  '/redirected-away': { status: 304, body: '' },
  '/bad-json': { status: 200, type: 'application/json', body: '{not json' },
}

beforeAll(async () => {
  server = createServer((request, response) => {
    let body = ''
    request.on('data', (chunk) => (body += chunk))
    request.on('end', () => {
      seen.push({ method: request.method ?? '', url: request.url ?? '', headers: request.headers, body })
      const answer = answers[(request.url ?? '').split('?')[0]] ?? { status: 200, type: 'application/json', body: '{}' }
      response.writeHead(answer.status, answer.type ? { 'Content-Type': answer.type } : {})
      response.end(answer.body)
    })
  })
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve))
  base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`
})
afterAll(() => new Promise<void>((resolve) => server.close(() => resolve())))
afterEach(() => {
  seen.length = 0
  vi.restoreAllMocks()
})

describe('fetchJson', () => {
  it('parses the body only when the content type says JSON', async () => {
    expect(await fetchJson(`${base}/json`)).toEqual({ status: true, data: [1, 2] })
    expect(await fetchJson(`${base}/created`)).toEqual({ status: true })
    for (const path of ['/json-as-text', '/html', '/no-type']) expect(await fetchJson(`${base}${path}`)).toEqual({})
  })

  it.each([
    ['/missing', 'Fetch error 404: no such route'],
    ['/broken', 'Fetch error 500: {"message":"boom"}'],
  ])('a %s reply fails with the status and body, logged as "Fetch error:"', async (path, message) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    await expect(fetchJson(`${base}${path}`)).rejects.toThrow(message)
    expect(error).toHaveBeenCalledWith('Fetch error:', new Error(message))
  })

  it('a status outside 200-299 fails even with an empty body', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    await expect(fetchJson(`${base}/redirected-away`)).rejects.toThrow('Fetch error 304: ')
  })

  it('an unreachable service and an unreadable JSON body fail and are logged', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    const closed = createServer()
    await new Promise<void>((resolve) => closed.listen(0, '127.0.0.1', resolve))
    const port = (closed.address() as AddressInfo).port
    await new Promise<void>((resolve) => closed.close(() => resolve()))
    await expect(fetchJson(`http://127.0.0.1:${port}/live`)).rejects.toThrow()
    await expect(fetchJson(`${base}/bad-json`)).rejects.toThrow()
    expect(error.mock.calls.map((call) => call[0])).toEqual(['Fetch error:', 'Fetch error:'])
  })

  it('sends JSON content type, the payload as JSON on POST, PUT and DELETE, and lets given headers win', async () => {
    await fetchJson(`${base}/a`, { method: 'POST', payload: [{ id: 1 }] })
    await fetchJson(`${base}/b`, { method: 'PUT', payload: { event_name: 'x' } })
    await fetchJson(`${base}/c`, { method: 'DELETE', payload: { id: 2 } })
    await fetchJson(`${base}/d`, { method: 'DELETE' })
    await fetchJson(`${base}/e`)
    await fetchJson(`${base}/f`, { headers: { 'content-type': 'text/plain', 'X-Extra': 'yes' } })
    expect(seen.map((s) => [s.method, s.url, s.body, s.headers['content-type']])).toEqual([
      ['POST', '/a', '[{"id":1}]', 'application/json'],
      ['PUT', '/b', '{"event_name":"x"}', 'application/json'],
      ['DELETE', '/c', '{"id":2}', 'application/json'],
      ['DELETE', '/d', '', 'application/json'],
      ['GET', '/e', '', 'application/json'],
      ['GET', '/f', '', 'text/plain'],
    ])
    expect(seen[5].headers['x-extra']).toBe('yes')
  })
  it('omits credentials unless told otherwise', async () => {
    const spy = vi.spyOn(globalThis, 'fetch').mockImplementation(async () => new Response('{}'))
    await fetchJson(`${base}/json`)
    await fetchJson(`${base}/json`, { credentials: 'include' })
    expect(spy.mock.calls.map(([, init]) => init?.credentials)).toEqual(['omit', 'include'])
  })
})

describe('companion routes', () => {
  const recorded: { address: string; method: string; body: unknown }[] = []

  function recordFetch() {
    recorded.length = 0
    vi.spyOn(globalThis, 'fetch').mockImplementation(async (input, init) => {
      const body = init?.body
      recorded.push({
        address: String(input),
        method: init?.method ?? 'GET',
        body: typeof body === 'string' ? JSON.parse(body) : body instanceof FormData ? 'form' : undefined,
      })
      return new Response('{"status":true}', { status: 200, headers: { 'Content-Type': 'application/json' } })
    })
  }

  it('uses the loopback service addresses', () => {
    expect([companionBase, eventApiBase, participantApiBase, liveAddress]).toEqual([
      'http://127.0.0.1',
      'http://127.0.0.1/api/event',
      'http://127.0.0.1/api/participant',
      'http://127.0.0.1/live',
    ])
  })

  const row = { participant_id: 'p1', event_id: 'e1', order_round: 2, final_score: 8 }
  it.each([
    ['live', () => companion.live(), 'GET', '/live', undefined],
    ['host address', () => companion.hostAddress(), 'GET', '/api/get-ip', undefined],
    ['events', () => companion.listEvents(), 'GET', '/api/event', undefined],
    [
      'new event',
      () => companion.saveEvent({ event_name: 'A', sport_type: 1, date_end: 'x' }),
      'POST',
      '/api/event',
      { event_name: 'A', sport_type: 1 },
    ],
    [
      'edited event',
      () => companion.saveEvent({ event_name: 'A', sport_type: 1 }, 'e1'),
      'PUT',
      '/api/event/e1',
      { event_name: 'A', sport_type: 1 },
    ],
    ['participants', () => companion.listParticipants('e1'), 'GET', '/api/participant/e1', undefined],
    [
      'saved participants',
      () => companion.saveParticipants('e1', [{ participant_name: 'A' }]),
      'POST',
      '/api/participant/e1',
      [{ participant_name: 'A' }],
    ],
    [
      'deleted participants',
      () => companion.deleteParticipants(['p1', 'p2']),
      'POST',
      '/api/participant/delete',
      { idParticipants: ['p1', 'p2'] },
    ],
    ['emptied event', () => companion.emptyEvent('e1'), 'DELETE', '/api/participant/event/e1', undefined],
    [
      'on the mat',
      () => companion.setActiveInCourt({ id_participant: 'p1', active_in_court: 10 }),
      'POST',
      '/api/participant/set-active-in-court',
      { id_participant: 'p1', active_in_court: 10 },
    ],
    ['score details', () => companion.listScoreDetails('p1'), 'GET', '/api/participant/score-detail/p1', undefined],
    [
      'saved details',
      () => companion.saveScoreDetails([{ participant_id: 'p1', order_round: 1, key_label: 'k', user_id: 'u' }]),
      'POST',
      '/api/participant/score-detail',
      [{ participant_id: 'p1', order_round: 1, key_label: 'k', user_id: 'u' }],
    ],
    [
      'round scores',
      () => companion.listRoundScores({ participant_id: 'p1', event_id: 'e1', order_round: 2 }),
      'GET',
      '/api/participant/score?participant_id=p1&event_id=e1&order_round=2',
      undefined,
    ],
    ['saved round score', () => companion.saveRoundScore(row), 'POST', '/api/participant/score', [row]],
    ['deleted round score', () => companion.deleteRoundScore('p1', 2), 'DELETE', '/api/participant/score/p1?order=2', undefined],
    [
      'report',
      () => companion.downloadReport('e1', 'Kejurnas & Open 2026'),
      'GET',
      '/api/participant/download-report/e1?eventName=Kejurnas%20%26%20Open%202026',
      undefined,
    ],
    ['template', () => companion.downloadTemplate(), 'GET', '/api/participant/download-template', undefined],
    [
      'upload',
      () => companion.uploadParticipants('e1', new Blob(['x'])),
      'POST',
      '/api/participant/upload-participant/e1',
      'form',
    ],
  ])('%s', async (_name, call, method, path, body) => {
    recordFetch()
    await call()
    expect(recorded).toEqual([{ address: companionBase + path, method, body }])
  })

  it('ids in a path cannot leave their segment', async () => {
    recordFetch()
    await companion.listParticipants('../delete?x=1')
    expect(recorded[0].address).toBe(`${participantApiBase}/..%2Fdelete%3Fx%3D1`)
  })
})

describe('plain requests', () => {
  it.each([
    ['report', () => companion.downloadReport('e1', 'Open')],
    ['template', () => companion.downloadTemplate()],
  ])('a %s refused by the service is not handed on as a file, and is logged', async (_, call) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    vi.spyOn(globalThis, 'fetch').mockResolvedValue(new Response('report failed', { status: 500 }))
    await expect(call()).rejects.toThrow('Fetch error 500: report failed')
    expect(error).toHaveBeenCalledWith('Fetch error:', expect.objectContaining({ message: 'Fetch error 500: report failed' }))
  })

  it.each([
    ['report', () => companion.downloadReport('e1', 'Open')],
    ['template', () => companion.downloadTemplate()],
    ['upload', () => companion.uploadParticipants('e1', new Blob(['x']))],
  ])('an unreachable service fails the %s and is logged', async (_, call) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    vi.spyOn(globalThis, 'fetch').mockRejectedValue(new TypeError('Load failed'))
    await expect(call()).rejects.toThrow('Load failed')
    expect(error).toHaveBeenCalledWith('Fetch error:', expect.any(TypeError))
  })

  it('the upload sends the file in the field "file" and reads the JSON answer', async () => {
    let sent: FormData | undefined
    vi.spyOn(globalThis, 'fetch').mockImplementation(async (_input, init) => {
      sent = init?.body as FormData
      return new Response('{"status":true}', { headers: { 'Content-Type': 'application/json' } })
    })
    const file = new Blob(['xlsx bytes'])
    expect(await companion.uploadParticipants('e1', file, 'peserta.xlsx')).toEqual({ status: true })
    const field = sent?.get('file') as File
    expect([field.name, await field.text()]).toEqual(['peserta.xlsx', 'xlsx bytes'])
  })

  it.each([
    ['text', 'text/plain', '{"status":true}'],
    ['HTML', 'text/html', '<p>busy</p>'],
  ])('an upload answered with %s counts as an answer without status', async (_, type, body) => {
    vi.spyOn(globalThis, 'fetch').mockResolvedValue(new Response(body, { headers: { 'Content-Type': type } }))
    expect(await companion.uploadParticipants('e1', new Blob(['x']))).toEqual({})
  })
})
