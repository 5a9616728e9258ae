import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { isProxy, nextTick } from 'vue'
import { eventApiBase, participantApiBase } from './constants'
import { dataMasterStore } from './dataMasterStore'
import { initDatabase, statements, upsertByKind } from './database'
import { chooseDataSource } from './dataSource'
import { activeInCourtPersist, useDirectDB } from './settings'
import { FakeHost, sqliteAvailable } from './testing/fakeHost'
import type { ScoreDetailEntry } from './types'

const eventId = 'e1111111-1111-4111-8111-111111111111'

const entry = (participant_id: string, user_id: string, value_score = 3): ScoreDetailEntry => ({
  participant_id,
  event_id: eventId,
  order_round: 1,
  key_label: 'accuracy_score',
  user_id,
  label_score: 'Accuracy',
  value_score,
  type_score: 'final',
})

// The companion service, answering from a table of address -> reply.
function companionReplies(replies: Record<string, { status?: number; body: unknown }>) {
  const fetch = vi.fn(async (address: string, init?: RequestInit) => {
    const key = `${init?.method ?? 'GET'} ${address}`
    const reply = replies[key]
    if (!reply) return new Response('not here', { status: 404 })
    return new Response(JSON.stringify(reply.body), {
      status: reply.status ?? 200,
      headers: { 'Content-Type': 'application/json' },
    })
  })
  vi.stubGlobal('fetch', fetch)
  return fetch
}

beforeEach(() => {
  localStorage.clear()
  setActivePinia(createPinia())
  chooseDataSource(null)
  useDirectDB.value = false
  vi.spyOn(console, 'log').mockImplementation(() => {})
  vi.spyOn(console, 'error').mockImplementation(() => {})
})
afterEach(() => {
  vi.unstubAllGlobals()
  vi.restoreAllMocks()
})

describe('with the companion service', () => {
  beforeEach(() => chooseDataSource('companion'))

  it('getEvents takes a non-empty data list, anything else gives []', async () => {
    const store = dataMasterStore()
    companionReplies({
      [`GET ${eventApiBase}`]: { body: { status: true, data: [{ id: 'e1', event_name: 'Open', sport_type: 1 }] } },
    })
    await store.getEvents()
    expect(store.events).toEqual([{ id: 'e1', event_name: 'Open', sport_type: 1 }])
    companionReplies({ [`GET ${eventApiBase}`]: { body: { status: true, data: [] } } })
    await store.getEvents()
    expect(store.events).toEqual([])
  })

  it('eventFormAction puts an edit and posts a new event with name and sport type only', async () => {
    const store = dataMasterStore()
    const fetch = companionReplies({
      [`PUT ${eventApiBase}/e1`]: { body: { status: true } },
      [`POST ${eventApiBase}`]: { body: { status: false } },
    })
    const form = { event_name: 'Open', sport_type: 1, date_start: '2026-01-01' }
    expect(await store.eventFormAction(form, 'e1')).toEqual({ status: true })
    expect(await store.eventFormAction(form, '')).toEqual({ status: false })
    expect(fetch.mock.calls.map(([, init]) => init?.body)).toEqual([
      JSON.stringify({ event_name: 'Open', sport_type: 1 }),
      JSON.stringify({ event_name: 'Open', sport_type: 1 }),
    ])
  })

  it('getParticipants fills and persists the list; a failing call changes nothing', async () => {
    const store = dataMasterStore()
    const rows = [{ id_participant: 'p1', participant_name: 'Ayu', participant_class: 'A', scores: [] }]
    companionReplies({ [`GET ${participantApiBase}/${eventId}`]: { body: { status: true, data: rows } } })
    await store.getParticipants(eventId)
    expect(store.participants).toEqual(rows)
    await nextTick()
    expect(JSON.parse(localStorage.getItem('participants')!)).toEqual(rows)

    companionReplies({})
    await expect(store.getParticipants(eventId)).rejects.toThrow('Fetch error 404: not here')
    expect(store.participants).toEqual(rows)
  })

  it.each([
    ['an empty data list', { status: true, data: [] }],
    ['no data at all', { status: true }],
    ['data that is not a list', { status: true, data: { id_participant: 'p2' } }],
  ])('getParticipants with %s leaves participants as []', async (_name, body) => {
    const store = dataMasterStore()
    store.$patch({ participants: [{ id_participant: 'p1' }] })
    companionReplies({ [`GET ${participantApiBase}/${eventId}`]: { body } })
    await store.getParticipants(eventId)
    expect(store.participants).toEqual([])
  })

  it('emptyParticipant empties the list only on a true status', async () => {
    const store = dataMasterStore()
    store.$patch({ participants: [{ id_participant: 'p1' }] })
    companionReplies({ [`DELETE ${participantApiBase}/event/${eventId}`]: { body: { status: false } } })
    await store.emptyParticipant(eventId)
    expect(store.participants).toHaveLength(1)
    companionReplies({ [`DELETE ${participantApiBase}/event/${eventId}`]: { body: { status: true } } })
    await store.emptyParticipant(eventId)
    expect(store.participants).toEqual([])
  })
})

describe('groupings of the store', () => {
  it('upper-case the classes in the stored rows and group by club', async () => {
    const store = dataMasterStore()
    store.$patch({
      participants: [
        { id_participant: 'a', participant_class: 'kadet', participant_club: 'Garuda' },
        { id_participant: 'b', participant_class: 'Kadet', participant_club: 'Elang' },
        { id_participant: 'c', participant_club: 'Garuda' },
      ],
    })
    expect(store.participantsByClassified.map((g) => [g.group, g.participants.length])).toEqual([
      ['KADET', 2],
      ['', 1],
    ])
    expect(store.participantsByClub.map((g) => g.group)).toEqual(['Garuda', 'Elang'])
    await nextTick()
    expect(
      JSON.parse(localStorage.getItem('participants')!).map((r: { participant_class?: string }) => r.participant_class),
    ).toEqual(['KADET', 'KADET', undefined])
  })

  it('a row changed in place and announced is regrouped and written once; the rows are not proxied', async () => {
    const store = dataMasterStore()
    store.$patch({ participants: [{ id_participant: 'a', participant_name: 'Ayu', participant_class: 'KADET' }] })
    await nextTick()
    const setItem = vi.spyOn(Storage.prototype, 'setItem')
    const row = store.participants[0]!
    expect(isProxy(row)).toBe(false)
    row.participant_name = 'Ayu Lestari'
    row.participant_class = 'junior'
    store.participantsEdited()
    expect(store.participantsByClassified.map((g) => g.group)).toEqual(['JUNIOR'])
    await nextTick()
    expect(setItem.mock.calls.filter(([key]) => key === 'participants')).toHaveLength(1)
    expect(JSON.parse(localStorage.getItem('participants')!)).toEqual([
      { id_participant: 'a', participant_name: 'Ayu Lestari', participant_class: 'JUNIOR' },
    ])
  })

  it('a list local storage refuses is logged and counted; the store keeps it', async () => {
    const store = dataMasterStore()
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation((key) => {
      if (key === 'participants') throw new DOMException('The quota has been exceeded.', 'QuotaExceededError')
    })
    const rows = [{ id_participant: 'a', participant_name: 'Ayu' }]
    store.$patch({ participants: rows })
    await nextTick()
    expect(store.participantsShareFailures).toBe(1)
    expect(store.participants).toEqual(rows)
    expect(error).toHaveBeenCalledTimes(1)
    expect(String(error.mock.calls[0]![0])).toContain('participants')
  })

  it('the persisted participants come back in a new window', () => {
    localStorage.setItem('participants', JSON.stringify([{ id_participant: 'p9' }]))
    expect(dataMasterStore().participants).toEqual([{ id_participant: 'p9' }])
  })
})

describe.skipIf(!sqliteAvailable)('with the local database', () => {
  let host: FakeHost
  let ids: string[]

  beforeEach(async () => {
    host = new FakeHost().install()
    await initDatabase()
    host.query("INSERT INTO event_detail (id, event_name) VALUES ($1, 'Open')", [eventId])
    await upsertByKind('participant_detail', [
      { event_id: eventId, participant_name: 'Ayu', participant_club: 'Garuda' },
      { event_id: eventId, participant_name: 'Bima', participant_club: 'Garuda' },
    ])
    ids = host
      .query<{ id_participant: string }>('SELECT id_participant FROM participant_detail ORDER BY participant_name')
      .map((r) => r.id_participant)
    await upsertByKind('participant_score_detail', [entry(ids[0], '000001'), entry(ids[1], '000002')])
  })
  afterEach(() => host.dispose())

  const detailReads = () => host.callsOf('sql|select').filter((c) => c.args.query === statements.selectScoreDetails)

  it('getParticipants and emptyParticipant go to the database', async () => {
    const store = dataMasterStore()
    await store.getParticipants(eventId)
    expect(store.participants.map((p) => p.participant_name)).toEqual(['Ayu', 'Bima'])
    await store.emptyParticipant(eventId)
    expect(store.participants).toEqual([])
    expect(host.query('SELECT COUNT(*) AS n FROM participant_detail')).toEqual([{ n: 0 }])
  })

  it('getParticipantDetailScore reads once per participant', async () => {
    const store = dataMasterStore()
    const [first, second] = await Promise.all([store.getParticipantDetailScore(ids[0]), store.getParticipantDetailScore(ids[0])])
    await store.getParticipantDetailScore(ids[0])
    expect(first).toBe(second)
    expect(first?.map((e) => e.user_id)).toEqual(['000001'])
    expect(detailReads()).toHaveLength(1)
    await store.getParticipantDetailScore(ids[1])
    expect(detailReads()).toHaveLength(2)
  })

  it('a failed read is not kept: the next call reads again and that answer is kept', async () => {
    const store = dataMasterStore()
    let failures = 1
    host.failWhen('sql|select', () => (failures-- > 0 ? 'database is locked' : null))
    await expect(store.getParticipantDetailScore(ids[0])).rejects.toThrow('database is locked')
    expect((await store.getParticipantDetailScore(ids[0]))?.map((e) => e.user_id)).toEqual(['000001'])
    await store.getParticipantDetailScore(ids[0])
    expect(detailReads()).toHaveLength(2)
  })

  it('forgetting one participant reads that one again and keeps the others', async () => {
    const store = dataMasterStore()
    await store.getParticipantDetailScore(ids[0])
    await store.getParticipantDetailScore(ids[1])
    host.query('DELETE FROM participant_score_detail WHERE participant_id = $1', [ids[0]])
    store.forgetParticipantDetailScore(ids[0])
    expect(await store.getParticipantDetailScore(ids[0])).toEqual([])
    await store.getParticipantDetailScore(ids[1])
    expect(detailReads()).toHaveLength(3)
  })

  it('every participant of each call written is read afresh; refreshes and other changes keep the answer', async () => {
    const store = dataMasterStore()
    activeInCourtPersist.value = []
    await store.getParticipantDetailScore(ids[0])
    await store.getParticipantDetailScore(ids[1])
    host.query('DELETE FROM participant_score_detail WHERE participant_id = $1', [ids[0]])
    // A refresh without a call: the kept answer, no read.
    expect((await store.getParticipantDetailScore(ids[0]))?.map((e) => e.user_id)).toEqual(['000001'])
    expect(detailReads()).toHaveLength(2)
    activeInCourtPersist.value = [{ id_participant: ids[0] }]
    expect(await store.getParticipantDetailScore(ids[0])).toEqual([])
    await store.getParticipantDetailScore(ids[1])
    expect(detailReads()).toHaveLength(3)
    // A battle called with the same first row: the second competitor is read afresh too.
    host.query('DELETE FROM participant_score_detail WHERE participant_id = $1', [ids[1]])
    activeInCourtPersist.value = [{ id_participant: ids[0] }, { id_participant: ids[1] }]
    expect(await store.getParticipantDetailScore(ids[1])).toEqual([])
    await store.getParticipantDetailScore(ids[0])
    expect(detailReads()).toHaveLength(5)
    // Another window's call arrives the same way, through the storage event.
    window.dispatchEvent(
      new StorageEvent('storage', {
        key: 'activeInCourtPersist',
        newValue: JSON.stringify([{ id_participant: ids[1] }]),
        storageArea: localStorage,
      }),
    )
    await store.getParticipantDetailScore(ids[1])
    expect(detailReads()).toHaveLength(6)
    await store.getParticipantDetailScore(ids[0])
    expect(detailReads()).toHaveLength(6)
  })

  it('fetchParticipantScoreDetail shows the kept list, and entries appended later come back with it', async () => {
    const store = dataMasterStore()
    store.updateParticipantScoreDetail([entry('someone', '999999')])
    const pending = store.fetchParticipantScoreDetail(ids[0])
    expect(store.participantScoreDetail).toEqual([])
    await pending
    expect(store.participantScoreDetail.map((e) => e.user_id)).toEqual(['000001'])
    store.updateParticipantScoreDetail([entry(ids[0], '000003'), entry(ids[0], '000004')])
    store.resetParticipantScoreDetail()
    expect(store.participantScoreDetail).toEqual([])
    await store.fetchParticipantScoreDetail(ids[0])
    expect(store.participantScoreDetail.map((e) => e.user_id)).toEqual(['000001', '000003', '000004'])
    expect(detailReads()).toHaveLength(1)
  })

  it("another window's start-up does not move this window's calls to the companion service", async () => {
    const fetch = companionReplies({})
    const store = dataMasterStore()
    localStorage.setItem('useDirectDB', 'false')
    window.dispatchEvent(new StorageEvent('storage', { key: 'useDirectDB', newValue: 'false', storageArea: localStorage }))
    expect(useDirectDB.value).toBe(false)
    await store.getParticipants(eventId)
    await store.getEvents()
    expect(fetch).not.toHaveBeenCalled()
    expect(store.participants).toHaveLength(2)
    expect(store.events.map((e) => e.event_name)).toEqual(['Open'])
  })

  it('a window whose own load failed keeps using the companion service whatever others write', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    host.failWhen('sql|load', () => 'unable to open database file')
    await initDatabase()
    host.clearFailures()
    const fetch = companionReplies({
      [`GET ${eventApiBase}`]: { body: { status: true, data: [{ id: 'remote', event_name: 'Remote' }] } },
    })
    useDirectDB.value = true
    const store = dataMasterStore()
    await store.getEvents()
    expect(fetch).toHaveBeenCalledTimes(1)
    expect(store.events.map((e) => e.id)).toEqual(['remote'])
  })
})
