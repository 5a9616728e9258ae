import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import * as calls from './dataCalls'
import { chooseDataSource } from './dataSource'
import { setBridgeForTests } from './invoke'

// Both sides are recorded, so each case shows where a call goes and with what.
const seen: unknown[][] = []
const record =
  (name: string, answer: unknown = { status: true }) =>
  async (...args: unknown[]) => {
    seen.push([name, ...args])
    return answer
  }

vi.mock('./database', () => ({
  selectByKind: (...args: unknown[]) => record('selectByKind', { status: true, data: [] })(...args),
  upsertByKind: (...args: unknown[]) => record('upsertByKind')(...args),
  deleteByKind: (...args: unknown[]) => record('deleteByKind')(...args),
  deleteParticipantsByIds: (...args: unknown[]) => record('deleteParticipantsByIds')(...args),
}))
vi.mock('./companion', () => ({
  companion: new Proxy({}, { get: (_, name) => record('companion.' + String(name)) }),
}))

const row = { id_participant: 'p1', event_id: 'e1', active_in_court: 10 }
const entry = { participant_id: 'p1', order_round: 1, key_label: 'k', user_id: 'u' }
const score = { participant_id: 'p1', event_id: 'e1', order_round: 2, final_score: 8 }
const query = { participant_id: 'p1', event_id: 'e1', order_round: 2 }

beforeEach(() => {
  seen.length = 0
  setBridgeForTests(async (cmd) => (cmd === 'get_local_ip' ? '10.0.0.7' : null))
})
afterEach(() => {
  chooseDataSource(null)
  setBridgeForTests(null)
})

describe('each call goes to the source this window chose at that moment', () => {
  it.each<[string, () => Promise<unknown>, unknown[][], unknown[][]]>([
    // call, on the local database, on the companion service
    ['listEvents', () => calls.listEvents(), [['selectByKind', 'event']], [['companion.listEvents']]],
    [
      'saveEvent',
      () => calls.saveEvent({ event_name: 'A' }, 'e1'),
      [['upsertByKind', 'event', { event_name: 'A' }, 'e1']],
      [['companion.saveEvent', { event_name: 'A' }, 'e1']],
    ],
    [
      'listParticipants',
      () => calls.listParticipants('e1'),
      [['selectByKind', 'participant_detail', { id_event: 'e1' }]],
      [['companion.listParticipants', 'e1']],
    ],
    [
      'saveParticipants',
      () => calls.saveParticipants('e1', [row], 'update'),
      [['upsertByKind', 'participant_detail', [row], 'update']],
      [['companion.saveParticipants', 'e1', [row]]],
    ],
    [
      'deleteParticipants, all in one list delete',
      () => calls.deleteParticipants(['p1', '', 'p2']),
      [['deleteParticipantsByIds', ['p1', '', 'p2']]],
      [['companion.deleteParticipants', ['p1', '', 'p2']]],
    ],
    [
      'emptyEvent',
      () => calls.emptyEvent('e1'),
      [['deleteByKind', 'participant_detail_by_event', 'e1']],
      [['companion.emptyEvent', 'e1']],
    ],
    [
      'setActiveInCourt',
      () => calls.setActiveInCourt(row, 'e1'),
      [['upsertByKind', 'set-active-in-court', row, 'e1']],
      [['companion.setActiveInCourt', row]],
    ],
    [
      'listScoreDetails',
      () => calls.listScoreDetails('p1'),
      [['selectByKind', 'participant_score_detail', { participant_id: 'p1' }]],
      [['companion.listScoreDetails', 'p1']],
    ],
    [
      'saveScoreDetails',
      () => calls.saveScoreDetails([entry]),
      [['upsertByKind', 'participant_score_detail', [entry]]],
      [['companion.saveScoreDetails', [entry]]],
    ],
    [
      'listRoundScores',
      () => calls.listRoundScores(query),
      [['selectByKind', 'participant_score', query]],
      [['companion.listRoundScores', query]],
    ],
    [
      'saveRoundScore',
      () => calls.saveRoundScore(score),
      [['upsertByKind', 'participant_score', [score]]],
      [['companion.saveRoundScore', score]],
    ],
    [
      'deleteRoundScore, with the details of that round',
      () => calls.deleteRoundScore('p1', 2),
      [['deleteByKind', 'participant_score', 'p1', { order_round: 2, detail: true }]],
      [['companion.deleteRoundScore', 'p1', 2]],
    ],
    ['livenessReply', () => calls.livenessReply(), [], [['companion.live']]],
    ['hostAddressReply', () => calls.hostAddressReply(), [], [['companion.hostAddress']]],
  ])('%s', async (_, call, onDatabase, onCompanion) => {
    chooseDataSource('database')
    await call()
    expect(seen).toEqual(onDatabase)

    seen.length = 0
    chooseDataSource('companion')
    await call()
    expect(seen).toEqual(onCompanion)
  })

  it('the local side answers the start-up records itself', async () => {
    chooseDataSource('database')
    expect(await calls.hostAddressReply()).toEqual({ ip: '10.0.0.7' })
    expect(await calls.livenessReply()).toEqual({ status: true })
  })
})
