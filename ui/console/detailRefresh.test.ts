import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick, ref } from 'vue'
import type { ParticipantRow, ScoreDetailEntry } from '@/data'
import { consoleDetails, chosenGroup } from './consoleView'
import { loadConsoleOnEntry, refreshTarget, watchScoreDetails, type DetailLoader } from './detailRefresh'

const detail = (participant_id: string, extra: Partial<ScoreDetailEntry> = {}): ScoreDetailEntry => ({
  participant_id,
  event_id: 'e',
  order_round: 1,
  key_label: 'accuracy_score',
  user_id: '111111',
  type_score: 'final',
  ...extra,
})

// A store stand-in that records its calls and answers from a table of details.
function recordingStore(details: Record<string, ScoreDetailEntry[] | undefined>, participants: ParticipantRow[] = []) {
  const calls: string[] = []
  const shown: ScoreDetailEntry[][] = [[]]
  const list = () => shown[0]!
  const store: DetailLoader & { calls: string[]; list: () => ScoreDetailEntry[] } = {
    participants,
    calls,
    list,
    get participantScoreDetail() {
      return list()
    },
    getParticipants: vi.fn(async (id: string) => {
      calls.push('participants ' + id)
    }),
    resetParticipantScoreDetail: () => {
      calls.push('reset')
      shown[0] = []
    },
    getParticipantDetailScore: async (id: string) => {
      calls.push('read ' + id)
      if (id === 'broken') throw new Error('read failed')
      return details[id]
    },
    updateParticipantScoreDetail: (entries) => {
      calls.push('append ' + entries.length)
      list().push(...entries)
    },
    fetchParticipantScoreDetail: async (id: string) => {
      calls.push('fetch ' + id)
      shown[0] = []
      shown[0] = [...(details[id] ?? [])]
    },
  }
  return store
}

// Storage as a battle refresh reads it: the same table, recorded in the same calls.
const storageOf = (store: { calls: string[] }, details: Record<string, ScoreDetailEntry[] | undefined>) => async (id: string) => {
  store.calls.push('stored ' + id)
  if (id === 'broken') throw new Error('read failed')
  return [...(details[id] ?? [])]
}

const settle = async () => {
  for (let i = 0; i < 5; i += 1) await nextTick()
}

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {})
})
afterEach(() => vi.restoreAllMocks())

const a = { id_participant: 'a' }
const b = { id_participant: 'b' }
const start = (...participants: ParticipantRow[]) =>
  JSON.stringify({ participants, config: { typeScore: 'tkd-poomsae-single', poomsaeName: 'Koryo', orderRound: 1 } })
const score = (value: number) => JSON.stringify({ score: [{ participant_id: 'a', user_id: '111111', value_score: value }] })

describe('refreshTarget', () => {
  it.each([
    ['before any message: the rows on the mat', null, [a], [a]],
    ['ping: nothing', 'ping', [a], null],
    ['not JSON: nothing', '{oops', [a], null],
    ['a score message: the rows on the mat', score(1), [a], [a]],
    ['a start message: its participants', start(b, a), [a], [b, a]],
    ['a start message without participants: the rows on the mat', start(), [a], [a]],
    ['JSON null: the rows on the mat', 'null', [a], [a]],
    ['a number: the rows on the mat', '5', [a], [a]],
    ['participants that are no list: the rows on the mat', '{"participants":"x"}', [b], [b]],
    ['no rows on the mat', score(1), null, []],
  ])('%s', (_, text, onMat, target) => {
    expect(refreshTarget(text, onMat as ParticipantRow[] | null)).toEqual(target)
  })

  it('logs the parse error of a text that is not JSON, nothing for ping', () => {
    refreshTarget('ping', [])
    expect(console.error).not.toHaveBeenCalled()
    refreshTarget('{oops', [])
    expect(console.error).toHaveBeenCalledTimes(1)
  })
})

describe('watchScoreDetails', () => {
  it('a ping between two different score messages: one refresh each, none for the ping', async () => {
    const details = { a: [detail('a')] }
    const store = recordingStore(details)
    const dataWs = ref<string | null>(null)
    const onMat = ref<ParticipantRow[]>([a])
    const stop = watchScoreDetails(store, dataWs, onMat, storageOf(store, details))
    for (const text of [score(1), 'ping', score(2)]) {
      dataWs.value = text
      await settle()
    }
    expect(store.calls).toEqual(['stored a', 'reset', 'append 1', 'stored a', 'reset', 'append 1'])
    stop()
  })

  it("a start message with two participants: the list becomes their stored details in the message's order", async () => {
    const details = { a: [detail('a', { user_id: '1' })], b: [detail('b'), detail('b', { user_id: '2' })] }
    const store = recordingStore(details)
    store.list().push(detail('old'))
    const dataWs = ref<string | null>(null)
    const stop = watchScoreDetails(store, dataWs, ref<ParticipantRow[]>([]), storageOf(store, details))
    dataWs.value = start(b, a)
    await settle()
    expect(store.calls).toEqual(['stored b', 'stored a', 'reset', 'append 3'])
    expect(store.list().map((one) => one.participant_id)).toEqual(['b', 'b', 'a'])
    stop()
  })

  it("a start message with one participant makes the list that participant's details", async () => {
    const details = { b: [detail('b')] }
    const store = recordingStore(details)
    store.list().push(detail('old'))
    const dataWs = ref<string | null>(null)
    const stop = watchScoreDetails(store, dataWs, ref<ParticipantRow[]>([a]), storageOf(store, details))
    dataWs.value = start(b)
    await settle()
    expect(store.calls).toEqual(['stored b', 'reset', 'append 1'])
    expect(store.list().map((one) => one.participant_id)).toEqual(['b'])
    stop()
  })

  it('new rows on the mat refresh unless the last text was ping or not JSON', async () => {
    const details = { a: [detail('a')], b: [detail('b')] }
    const store = recordingStore(details)
    const dataWs = ref<string | null>(null)
    const onMat = ref<ParticipantRow[]>([])
    const stop = watchScoreDetails(store, dataWs, onMat, storageOf(store, details))
    onMat.value = [a]
    await settle()
    dataWs.value = 'ping'
    await settle()
    onMat.value = [b]
    await settle()
    dataWs.value = 'not json'
    await settle()
    onMat.value = [a, b]
    await settle()
    expect(store.calls).toEqual(['stored a', 'reset', 'append 1'])
    stop()
  })

  it('rows without an id are skipped; a lone row without an id leaves the list cleared; a read that gives nothing appends nothing', async () => {
    const details = { b: [detail('b')] }
    const store = recordingStore(details)
    const onMat = ref<ParticipantRow[]>([])
    const stop = watchScoreDetails(store, ref(null), onMat, storageOf(store, details))
    onMat.value = [{ participant_name: 'x' }, { id_participant: 'none' }, b]
    await settle()
    expect(store.calls).toEqual(['stored none', 'stored b', 'reset', 'append 1'])
    store.list().push(detail('z'))
    store.calls.length = 0
    onMat.value = [{ participant_name: 'x' }]
    await settle()
    expect(store.calls).toEqual(['reset'])
    expect(store.list()).toEqual([])
    stop()
  })

  it('a failing read ends the refresh where it stands, the list keeping what it holds', async () => {
    const details = { a: [detail('a')], b: [detail('b')] }
    const store = recordingStore(details)
    store.list().push(detail('shown'))
    const onMat = ref<ParticipantRow[]>([])
    const stop = watchScoreDetails(store, ref(null), onMat, storageOf(store, details))
    onMat.value = [a, { id_participant: 'broken' }, b]
    await settle()
    expect(store.calls).toEqual(['stored a', 'stored broken'])
    expect(store.list().map((one) => one.participant_id)).toEqual(['shown'])
    stop()
  })

  describe('a battle on the mat', () => {
    // Storage the board writes into before it appends, as the live board does.
    function battleConsole() {
      const storage: Record<string, ScoreDetailEntry[]> = { a: [], b: [] }
      const store = recordingStore({})
      let holdReads: Promise<void> = Promise.resolve()
      const readStored = async (id: string) => {
        await holdReads
        return storage[id]!.map((entry) => ({ ...entry }))
      }
      const dataWs = ref<string | null>(null)
      const stop = watchScoreDetails(store, dataWs, ref<ParticipantRow[]>([a, b]), readStored)
      let sent = 0
      // One referee message: the board stores it, then appends it, while the
      // refresh that the same text started may still be reading.
      const message = async (entry: ScoreDetailEntry) => {
        dataWs.value = JSON.stringify({ score: [entry], n: (sent += 1) })
        // Insert or update by key, as the database does.
        const rows = storage[entry.participant_id]!
        const at = rows.findIndex((one) => one.key_label === entry.key_label && one.user_id === entry.user_id)
        if (at >= 0) rows[at] = { ...entry }
        else rows.push({ ...entry })
        await nextTick()
        store.updateParticipantScoreDetail([{ ...entry }])
        await settle()
      }
      const marks = () => store.list().map((one) => `${one.participant_id} ${one.user_id} ${one.key_label} ${one.value_score}`)
      return { store, storage, stop, message, marks, dataWs, hold: (until: Promise<void>) => (holdReads = until) }
    }
    const mark = (participant: string, user: string, key: string, value: number) =>
      detail(participant, { user_id: user, key_label: key, value_score: value })

    it("every message's marks stay; a corrected mark replaces the one it corrects", async () => {
      const battle = battleConsole()
      await battle.message(mark('a', '1', 'accuracy_score', 3.5))
      await battle.message(mark('b', '1', 'accuracy_score', 3.1))
      await battle.message(mark('a', '2', 'presentation_score', 5.5))
      expect(battle.marks()).toEqual(['a 1 accuracy_score 3.5', 'a 2 presentation_score 5.5', 'b 1 accuracy_score 3.1'])
      await battle.message(mark('a', '1', 'accuracy_score', 3.8))
      expect(battle.marks()).toEqual(['a 1 accuracy_score 3.8', 'a 2 presentation_score 5.5', 'b 1 accuracy_score 3.1'])
      battle.stop()
    })

    it('marks appended while the reads wait are kept, and a refresh that a later one overtook writes nothing', async () => {
      const battle = battleConsole()
      let release = () => {}
      battle.hold(new Promise<void>((resolve) => (release = resolve)))
      await battle.message(mark('a', '1', 'accuracy_score', 3.5))
      await battle.message(mark('b', '1', 'accuracy_score', 3.1))
      // Both refreshes still read; the board's appends are all the list holds.
      expect(battle.marks()).toEqual(['a 1 accuracy_score 3.5', 'b 1 accuracy_score 3.1'])
      battle.hold(Promise.resolve())
      release()
      await settle()
      expect(battle.marks()).toEqual(['a 1 accuracy_score 3.5', 'b 1 accuracy_score 3.1'])
      // One rebuild: the first refresh left the list to the second.
      expect(battle.store.calls.filter((call) => call === 'reset')).toHaveLength(1)
      battle.stop()
    })

    it('a "ping" while the reads wait does not keep the waiting refresh from its rebuild', async () => {
      const battle = battleConsole()
      // Stored by another window: only a read of storage brings it.
      battle.storage.b!.push(mark('b', '2', 'accuracy_score', 2.4))
      let release = () => {}
      battle.hold(new Promise<void>((resolve) => (release = resolve)))
      await battle.message(mark('a', '1', 'accuracy_score', 3.5))
      battle.dataWs.value = 'ping'
      await settle()
      release()
      await settle()
      expect(battle.marks()).toEqual(['a 1 accuracy_score 3.5', 'b 2 accuracy_score 2.4'])
      battle.stop()
    })
  })

  it('stops with the page', async () => {
    const store = recordingStore({ a: [detail('a')] })
    const dataWs = ref<string | null>(null)
    const stop = watchScoreDetails(store, dataWs, ref<ParticipantRow[]>([a]))
    stop()
    dataWs.value = score(1)
    await settle()
    expect(store.calls).toEqual([])
  })
})

describe('loadConsoleOnEntry', () => {
  it.each([
    ['an event: its participants load, the location stays', 'e1', [], [], ['participants e1'], []],
    ['no event, no participants: to the event page', '', [], [], [], ['#/event']],
    ['no event (null), no participants: to the event page', null, [], [], [], ['#/event']],
    ['no event but participants: stays', '', [a], [], [], []],
    // Read from storage, not from an answer kept since the page was last shown.
    ['one row on the mat: read from storage', 'e1', [a], [a], ['participants e1', 'stored a', 'reset', 'append 1'], []],
    ['two rows: the list becomes their stored details', '', [a], [a, b], ['stored a', 'stored b', 'reset', 'append 2'], []],
    ['one row without id: the list cleared', '', [a], [{ participant_name: 'x' }], ['reset'], []],
  ])('%s', async (_, eventId, participants, onMat, calls, locations) => {
    const details = { a: [detail('a')], b: [detail('b')] }
    const store = recordingStore(details, participants)
    store.list().push(detail('kept'))
    const replaced: string[] = []
    await loadConsoleOnEntry(store, {
      eventId,
      onMat,
      replaceLocation: (hash) => replaced.push(hash),
      readStored: storageOf(store, details),
    })
    expect(store.calls).toEqual(calls)
    expect(replaced).toEqual(locations)
  })

  it('does not wait for the participants, and a failing load is only logged', async () => {
    const details = { a: [detail('a')] }
    const store = recordingStore(details)
    store.getParticipants = () => Promise.reject(new Error('down'))
    await loadConsoleOnEntry(store, {
      eventId: 'e1',
      onMat: [a],
      replaceLocation: () => {},
      readStored: storageOf(store, details),
    })
    expect(store.calls).toEqual(['stored a', 'reset', 'append 1'])
    await settle()
    expect(console.error).toHaveBeenCalled()
  })
})

describe('console view', () => {
  const groups = [
    { group: '', participants: [a] },
    { group: 'A', participants: [b] },
  ]
  it.each([
    ['A', groups[1]],
    ['', groups[0]],
    ['a', undefined],
    [null, undefined],
  ])('chosen group %j', (choice, group) => {
    expect(chosenGroup(groups, choice)).toBe(group)
  })

  it.each([
    ['round 1, no poomsae', 1, null, ['r1 final', 'r1 first', 'r1 second']],
    ['round 1, first', 1, 'first', ['r1 first']],
    ['round 1, second', 1, 'second', ['r1 second']],
    ['round 2', 2, null, ['r2 final']],
    ['round 2 given as text matches nothing', '2', null, []],
    ['round 3', 3, null, []],
  ])('%s', (_, round, prefix, names) => {
    const details = [
      detail('r1 final'),
      detail('r1 first', { type_score: 'first' }),
      detail('r1 second', { type_score: 'second' }),
      detail('r2 final', { order_round: 2 }),
    ]
    expect(consoleDetails(details, round as number, prefix).map((one) => one.participant_id)).toEqual(names)
  })

  it('the board shows the participants on the mat only, the newest mark per referee and key', () => {
    const details = [
      detail('a', { value_score: 1 }),
      detail('b', { value_score: 9 }),
      detail('a', { value_score: 2 }),
      detail('a', { user_id: '222222', value_score: 3 }),
    ]
    expect(consoleDetails(details, 1, null, [a]).map((e) => e.value_score)).toEqual([2, 3])
  })
})
