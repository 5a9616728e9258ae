import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import {
  activeInCourtPersist,
  battleSelection,
  beginScoring,
  chooseDataSource,
  dataMasterStore,
  initDatabase,
  matCallStamp,
  modeScoring,
  orderRound,
  participantApiBase,
  poomsaeName,
  prefixStorage,
  upsertByKind,
  useDirectDB,
  type ParticipantRow,
} from '@/data'
import { statements } from '@/data/database'
import { FakeHost, sqliteAvailable } from '@/data/testing/fakeHost'
import type { SocketStatus } from '@/shell/liveConnection'
import { beginBattle, deleteRoundScore, playParticipant, toggleBattleSelection, type CallContext } from './matCalls'

const eventId = 'e1111111-1111-4111-8111-111111111111'

interface Recorded {
  sent: string[]
  toasts: string[]
  context: CallContext
}

function recorder(status: SocketStatus): Recorded {
  const sent: string[] = []
  const toasts: string[] = []
  return {
    sent,
    toasts,
    context: {
      statusWs: () => status,
      sendWs: (text) => {
        sent.push(text)
        return true
      },
      notify: {
        success: (text) => toasts.push('success: ' + text),
        info: (text) => toasts.push('info: ' + text),
        error: (text) => toasts.push('error: ' + text),
      },
    },
  }
}

function resetSettingsForTest(): void {
  localStorage.clear()
  modeScoring.value = 'tkd-poomsae-single'
  poomsaeName.value = 'Koryo'
  orderRound.value = 2
  prefixStorage.value = 'second'
  beginScoring.value = true
  activeInCourtPersist.value = []
  battleSelection.value = []
}

beforeEach(() => {
  setActivePinia(createPinia())
  chooseDataSource(null)
  useDirectDB.value = false
  resetSettingsForTest()
  vi.spyOn(console, 'log').mockImplementation(() => {})
  vi.spyOn(console, 'error').mockImplementation(() => {})
})
afterEach(() => {
  vi.unstubAllGlobals()
  vi.restoreAllMocks()
})

describe.skipIf(!sqliteAvailable)('against the local database', { timeout: 30_000 }, () => {
  let host: FakeHost
  // Ayu, Bima, Citra, Dewi: ids in name order. Dewi is of another event.
  let ids: string[]

  const otherEvent = 'e2222222-2222-4222-8222-222222222222'
  const codesInDatabase = () =>
    Object.fromEntries(
      host
        .query<{ participant_name: string; active_in_court: number | null }>(
          'SELECT participant_name, active_in_court FROM participant_detail ORDER BY participant_name',
        )
        .map((row) => [row.participant_name, row.active_in_court]),
    )
  const codesInStore = () =>
    Object.fromEntries(dataMasterStore().participants.map((row) => [row.participant_name, row.active_in_court]))
  const rowOf = (name: string) => dataMasterStore().participants.find((row) => row.participant_name === name)!

  beforeEach(async () => {
    host = new FakeHost().install()
    await initDatabase()
    host.query("INSERT INTO event_detail (id, event_name) VALUES ($1, 'Open'), ($2, 'Other')", [eventId, otherEvent])
    await upsertByKind('participant_detail', [
      { event_id: eventId, participant_no: '1', participant_name: 'Ayu', participant_club: 'Garuda', participant_class: 'a' },
      { event_id: eventId, participant_no: '2', participant_name: 'Bima', participant_club: 'Elang', participant_class: 'A' },
      { event_id: eventId, participant_no: '3', participant_name: 'Citra', participant_club: 'Garuda', participant_class: 'A' },
      {
        event_id: otherEvent,
        participant_no: '9',
        participant_name: 'Dewi',
        participant_club: 'Rajawali',
        participant_class: 'A',
      },
    ])
    ids = host
      .query<{ id_participant: string }>('SELECT id_participant FROM participant_detail ORDER BY participant_name')
      .map((row) => row.id_participant)
    // Citra was on the mat for the first poomsae; Dewi, of the other event, is left alone.
    host.query('UPDATE participant_detail SET active_in_court = 11 WHERE id_participant IN ($1, $2)', [ids[2], ids[3]])
    await upsertByKind('participant_score', [
      { participant_id: ids[0], event_id: eventId, order_round: 1, final_score: 7.25, first_score: null, second_score: null },
    ])
    const store = dataMasterStore()
    await store.getParticipants(eventId)
    // Grouping writes the upper-cased class into the rows, as the console sees them.
    void store.participantsByClassified
  })
  afterEach(() => host.dispose())

  describe('playParticipant', () => {
    it.each([
      [
        'no poomsae, open',
        null,
        'OPEN',
        10,
        null,
        ',"config":{"typeScore":"tkd-poomsae-single","poomsaeName":"Koryo","orderRound":2}}',
        'success: Peserta berhasil dimunculkan',
      ],
      [
        'first poomsae, open',
        'first',
        'OPEN',
        11,
        'first',
        ',"config":{"typeScore":"tkd-poomsae-single","poomsaeName":"Koryo","orderRound":2,"scoreType":"first"}}',
        'success: Peserta berhasil dimunculkan',
      ],
      [
        'second poomsae, open',
        'second',
        'OPEN',
        12,
        'second',
        ',"config":{"typeScore":"tkd-poomsae-single","poomsaeName":"Koryo","orderRound":2,"scoreType":"second"}}',
        'success: Peserta berhasil dimunculkan',
      ],
      ['no poomsae, closed', null, 'CLOSED', 10, null, null, 'info: Peserta berhasil dihentikan'],
      ['first poomsae, connecting', 'first', 'CONNECTING', 11, 'first', null, 'info: Peserta berhasil dihentikan'],
    ] as const)('%s', async (_, prefix, status, code, storedPrefix, configTail, toastText) => {
      const run = recorder(status)
      await playParticipant(rowOf('Ayu'), prefix, run.context)

      expect(codesInDatabase()).toEqual({ Ayu: code, Bima: null, Citra: null, Dewi: 11 })
      expect(codesInStore()).toEqual({ Ayu: code, Bima: null, Citra: null })
      expect(prefixStorage.value).toBe(storedPrefix)
      expect(beginScoring.value).toBe(false)
      expect(run.toasts).toEqual([toastText])
      // The stored copy of the shared rows follows.
      expect(JSON.parse(localStorage.getItem('participants')!).map((row: ParticipantRow) => row.active_in_court)).toEqual([
        code,
        null,
        null,
      ])

      const ayu =
        `{"id_participant":"${ids[0]}","event_id":"${eventId}","participant_no":"1","participant_name":"Ayu","participant_club":"Garuda",` +
        `"participant_class":"A","active_in_court":${code},"scores":[{"participant_id":"${ids[0]}","event_id":"${eventId}","order_round":1,"final_score":7.25,"first_score":null,"second_score":null}]}`
      if (configTail === null) {
        expect(run.sent).toEqual([])
        expect(activeInCourtPersist.value).toEqual([])
      } else {
        expect(run.sent).toEqual([`{"participants":[${ayu}]${configTail}`])
        expect(activeInCourtPersist.value).toEqual([JSON.parse(ayu)])
      }
    })

    it('the same participant called again, and the same battle begun again, each write a new call stamp after the rows', async () => {
      const run = recorder('OPEN')
      const written: string[] = []
      const setItem = Storage.prototype.setItem
      const spy = vi.spyOn(Storage.prototype, 'setItem').mockImplementation(function (this: Storage, key: string, value: string) {
        if (key === 'activeInCourtPersist' || key === 'matCallStamp') written.push(key)
        setItem.call(this, key, value)
      })
      const stamps: string[] = []
      await playParticipant(rowOf('Ayu'), null, run.context)
      await Promise.resolve()
      stamps.push(matCallStamp.value)
      await playParticipant(rowOf('Ayu'), null, run.context)
      await Promise.resolve()
      stamps.push(matCallStamp.value)
      modeScoring.value = 'tkd-poomsae-battle'
      toggleBattleSelection(ids[0]!, true)
      toggleBattleSelection(ids[1]!, true)
      for (let i = 0; i < 2; i++) {
        await beginBattle(null, run.context)
        await Promise.resolve()
        stamps.push(matCallStamp.value)
      }
      spy.mockRestore()
      expect(new Set(stamps).size).toBe(4)
      expect(stamps.every((stamp) => /^\d+:/.test(stamp))).toBe(true)
      // The rows' text repeats, so only the stamp tells the other windows.
      expect(written.filter((key) => key === 'matCallStamp')).toHaveLength(4)
      expect(written.indexOf('activeInCourtPersist')).toBeLessThan(written.indexOf('matCallStamp'))
    })

    it('a call after the clock was set back still stamps later than the call before', async () => {
      const run = recorder('OPEN')
      await playParticipant(rowOf('Ayu'), null, run.context)
      const before = Number.parseInt(matCallStamp.value, 10)
      vi.spyOn(Date, 'now').mockReturnValue(before - 3_600_000)
      await playParticipant(rowOf('Bima'), null, run.context)
      expect(Number.parseInt(matCallStamp.value, 10)).toBeGreaterThan(before)
    })

    it('calling B while A is on the mat takes A off in the database and the store', async () => {
      const run = recorder('OPEN')
      await playParticipant(rowOf('Ayu'), null, run.context)
      await playParticipant(rowOf('Bima'), 'second', run.context)
      expect(codesInDatabase()).toEqual({ Ayu: null, Bima: 12, Citra: null, Dewi: 11 })
      expect(codesInStore()).toEqual({ Ayu: null, Bima: 12, Citra: null })
      expect(activeInCourtPersist.value.map((row) => row.participant_name)).toEqual(['Bima'])
      expect(run.sent.map((text) => JSON.parse(text).participants[0].participant_name)).toEqual(['Ayu', 'Bima'])
    })

    it('a failing store request ends the call with no toast, keeping what was written before it', async () => {
      const run = recorder('OPEN')
      activeInCourtPersist.value = [rowOf('Citra')]
      host.failWhen('sql|execute', (args) => (args.query === statements.moveActiveInCourt ? 'disk I/O error' : null))
      await expect(playParticipant(rowOf('Ayu'), 'first', run.context)).rejects.toThrow('disk I/O error')
      expect(prefixStorage.value).toBe('first')
      expect(beginScoring.value).toBe(false)
      expect(run.toasts).toEqual([])
      expect(run.sent).toEqual([])
      expect(activeInCourtPersist.value.map((row) => row.participant_name)).toEqual(['Citra'])
      expect(codesInStore()).toEqual({ Ayu: null, Bima: null, Citra: 11 })
    })
  })

  describe('beginBattle', () => {
    it.each([
      [
        'one-poomsae battle',
        'tkd-poomsae-battle',
        null,
        10,
        null,
        '{"typeScore":"tkd-poomsae-battle","poomsaeName":"Koryo","orderRound":2}',
      ],
      [
        'first of two',
        'tkd-poomsae-battle-two',
        'first',
        11,
        'first',
        '{"typeScore":"tkd-poomsae-battle-two","poomsaeName":"Koryo","orderRound":2,"scoreType":"first"}',
      ],
      [
        'second of two',
        'tkd-poomsae-battle-two',
        'second',
        12,
        'second',
        '{"typeScore":"tkd-poomsae-battle-two","poomsaeName":"Koryo","orderRound":2,"scoreType":"second"}',
      ],
    ] as const)('%s', async (_, mode, prefix, code, storedPrefix, config) => {
      modeScoring.value = mode
      toggleBattleSelection(ids[1]!, true)
      toggleBattleSelection(ids[0]!, true)
      const run = recorder('OPEN')
      await beginBattle(prefix, run.context)

      expect(codesInDatabase()).toEqual({ Ayu: code, Bima: code, Citra: null, Dewi: 11 })
      expect(codesInStore()).toEqual({ Ayu: code, Bima: code, Citra: null })
      expect(prefixStorage.value).toBe(storedPrefix)
      expect(beginScoring.value).toBe(false)
      expect(activeInCourtPersist.value.map((row) => [row.participant_name, row.active_in_court])).toEqual([
        ['Bima', code],
        ['Ayu', code],
      ])
      expect(run.toasts).toEqual(['success: Peserta berhasil dimunculkan'])
      expect(run.sent).toHaveLength(1)
      const message = JSON.parse(run.sent[0]!)
      expect(message.participants.map((row: ParticipantRow) => row.participant_name)).toEqual(['Bima', 'Ayu'])
      expect(run.sent[0]!.endsWith(',"config":' + config + '}')).toBe(true)
      // Only the first write clears the event's other codes.
      const writes = host
        .callsOf('sql|execute')
        .map((call) => call.args.query)
        .filter((query) => query === statements.moveActiveInCourt || query === statements.setActiveInCourt)
      expect(writes).toEqual([statements.moveActiveInCourt, statements.setActiveInCourt])
    })

    it('a closed connection stores the codes but announces nothing', async () => {
      modeScoring.value = 'tkd-poomsae-battle'
      battleSelection.value = [ids[0]!, ids[2]!]
      const run = recorder('CLOSED')
      await beginBattle(null, run.context)
      expect(codesInDatabase()).toEqual({ Ayu: 10, Bima: null, Citra: 10, Dewi: 11 })
      expect(activeInCourtPersist.value.map((row) => row.participant_name)).toEqual(['Ayu', 'Citra'])
      expect(run.sent).toEqual([])
      expect(run.toasts).toEqual([])
    })

    it('a ticked participant no longer in the store is dropped', async () => {
      modeScoring.value = 'tkd-poomsae-battle'
      battleSelection.value = ['gone', ids[1]!]
      const run = recorder('OPEN')
      await beginBattle(null, run.context)
      expect(codesInDatabase()).toEqual({ Ayu: null, Bima: 10, Citra: null, Dewi: 11 })
      expect(JSON.parse(run.sent[0]!).participants.map((row: ParticipantRow) => row.participant_name)).toEqual(['Bima'])
    })
  })

  describe('deleteRoundScore', () => {
    const detailReads = () => host.callsOf('sql|select').filter((call) => call.args.query === statements.selectScoreDetails)

    beforeEach(async () => {
      await upsertByKind(
        'participant_score',
        [2, 3].map((order_round) => ({
          participant_id: ids[0],
          event_id: eventId,
          order_round,
          final_score: order_round,
          first_score: null,
          second_score: null,
        })),
      )
      await upsertByKind(
        'participant_score_detail',
        [1, 2, 3].map((order_round) => ({
          participant_id: ids[0]!,
          event_id: eventId,
          order_round,
          key_label: 'accuracy_score',
          label_score: 'Accuracy',
          user_id: '111111',
          value_score: order_round,
          type_score: 'final',
        })),
      )
      await dataMasterStore().getParticipants(eventId)
    })

    it('removes the round from storage and the table, and the next read sees what storage holds', async () => {
      const store = dataMasterStore()
      const before = await store.getParticipantDetailScore(ids[0]!)
      expect(before?.map((entry) => entry.order_round)).toEqual([1, 2, 3])

      expect(await deleteRoundScore(rowOf('Ayu'), 2)).toBe(true)
      expect(
        host.query('SELECT order_round FROM participant_score WHERE participant_id = $1 ORDER BY order_round', [ids[0]]),
      ).toEqual([{ order_round: 1 }, { order_round: 3 }])
      expect(
        host.query('SELECT order_round FROM participant_score_detail WHERE participant_id = $1 ORDER BY order_round', [ids[0]]),
      ).toEqual([{ order_round: 1 }, { order_round: 3 }])
      expect(rowOf('Ayu').scores!.map((score) => score.order_round)).toEqual([1, 3])
      expect(
        JSON.parse(localStorage.getItem('participants')!)[0].scores.map((score: { order_round: number }) => score.order_round),
      ).toEqual([1, 3])

      const after = await store.getParticipantDetailScore(ids[0]!)
      expect(after?.map((entry) => entry.order_round)).toEqual([1, 3])
      expect(detailReads()).toHaveLength(2)
    })

    it('a row without scores is left as it is', async () => {
      const bima = rowOf('Bima')
      delete bima.scores
      expect(await deleteRoundScore(bima, 1)).toBe(true)
      expect(rowOf('Bima').scores).toBeUndefined()
    })
  })
})

describe('with the companion service', () => {
  const ayu: ParticipantRow = {
    id_participant: 'p1',
    event_id: eventId,
    participant_name: 'Ayu',
    scores: [{ participant_id: 'p1', event_id: eventId, order_round: 1, final_score: 7 }],
  }
  const bima: ParticipantRow = { id_participant: 'p2', event_id: eventId, participant_name: 'Bima' }

  function companionAnswers(status: boolean) {
    const fetch = vi.fn(
      async (_address: string, _init?: RequestInit) =>
        new Response(JSON.stringify({ status }), { headers: { 'Content-Type': 'application/json' } }),
    )
    vi.stubGlobal('fetch', fetch)
    return fetch
  }

  beforeEach(() => {
    chooseDataSource('companion')
    dataMasterStore().participants = [structuredClone(ayu), structuredClone(bima)]
  })

  it('a play answered false: "Gagal Di Simpan", nothing moves, nothing is sent', async () => {
    const fetch = companionAnswers(false)
    activeInCourtPersist.value = [bima]
    const run = recorder('OPEN')
    await playParticipant(ayu, 'first', run.context)
    expect(fetch.mock.calls[0]![0]).toBe(`${participantApiBase}/set-active-in-court`)
    expect(JSON.parse(String(fetch.mock.calls[0]![1]!.body))).toMatchObject({ id_participant: 'p1', active_in_court: 11 })
    expect(run.toasts).toEqual(['error: Gagal Di Simpan'])
    expect(run.sent).toEqual([])
    expect(prefixStorage.value).toBe('first')
    expect(beginScoring.value).toBe(false)
    expect(activeInCourtPersist.value).toEqual([bima])
    expect(dataMasterStore().participants.map((row) => row.active_in_court)).toEqual([undefined, undefined])
  })

  it('a battle answered false goes on as if stored', async () => {
    const fetch = companionAnswers(false)
    modeScoring.value = 'tkd-poomsae-battle'
    battleSelection.value = ['p2', 'p1']
    const run = recorder('OPEN')
    await beginBattle(null, run.context)
    expect(fetch).toHaveBeenCalledTimes(2)
    expect(activeInCourtPersist.value.map((row) => row.id_participant)).toEqual(['p2', 'p1'])
    expect(run.toasts).toEqual(['success: Peserta berhasil dimunculkan'])
  })

  it('a delete answered false changes nothing and keeps the kept details', async () => {
    const fetch = companionAnswers(false)
    const store = dataMasterStore()
    const forget = vi.spyOn(store, 'forgetParticipantDetailScore')
    expect(await deleteRoundScore(ayu, 1)).toBe(false)
    expect(fetch.mock.calls[0]![0]).toBe(`${participantApiBase}/score/p1?order=1`)
    expect(fetch.mock.calls[0]![1]!.method).toBe('DELETE')
    expect(store.participants[0]!.scores).toHaveLength(1)
    expect(forget).not.toHaveBeenCalled()
  })
})
