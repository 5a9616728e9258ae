import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { chooseDataSource, initDatabase, participantApiBase, saveScoreDetails, upsertByKind, type ScoreDetailEntry } from '@/data'
import { FakeHost, sqliteAvailable } from '@/data/testing/fakeHost'
import { buildScoreMessage } from './liveMessages'
import { mediaChannelName, openFailureChannel, receiveScoreMessage, scoreFailureText, type ScoreReceiver } from './receiveScore'

const referees = [
  { id: '123456', name: 'Budi' },
  { id: '012345', name: 'Sari' },
]

const mark = (user_id: unknown, extra: Record<string, unknown> = {}) => ({
  participant_id: 'p1',
  order_round: 1,
  key_label: 'accuracy_score',
  label_score: 'Accuracy',
  value_score: 3.2,
  user_id,
  ...extra,
})

function fakeReceiver(answer: () => Promise<{ status: boolean }> = async () => ({ status: true })) {
  const saved: ScoreDetailEntry[][] = []
  const appended: ScoreDetailEntry[][] = []
  const log = { error: vi.fn(), warn: vi.fn() }
  const reportFailure = vi.fn()
  const receiver: ScoreReceiver = {
    referees,
    eventId: 'event-here',
    save: async (entries) => {
      saved.push(structuredClone(entries))
      return answer()
    },
    append: (entries) => appended.push(entries),
    reportFailure,
    log,
  }
  return { receiver, saved, appended, log, reportFailure }
}

describe('receiving a score message', () => {
  it.each([
    { name: '"ping"', text: 'ping', outcome: 'ping' },
    { name: 'no text yet', text: null, outcome: 'ping' },
    { name: 'a text that is not JSON', text: 'hello', outcome: 'unreadable', logged: true },
    { name: 'a start message', text: '{"participants":[],"config":{}}', outcome: 'ignored' },
    { name: 'an empty score list', text: '{"score":[]}', outcome: 'ignored' },
    { name: 'a score that is not a list', text: '{"score":{"user_id":"123456"}}', outcome: 'ignored' },
    { name: 'JSON that is not an object', text: '[1,2]', outcome: 'ignored' },
    {
      name: 'an unregistered first referee, whatever the later entries carry',
      text: buildScoreMessage([mark('999999'), mark('123456')]),
      outcome: 'ignored',
    },
    { name: 'a referee id sent as a number', text: JSON.stringify({ score: [mark(123456)] }), outcome: 'ignored' },
    { name: 'an id that differs only in a leading zero', text: buildScoreMessage([mark('12345')]), outcome: 'ignored' },
  ])('$name: nothing stored, listed or posted', async ({ text, outcome, logged }) => {
    const { receiver, saved, appended, log, reportFailure } = fakeReceiver()
    expect(await receiveScoreMessage(text, receiver)).toBe(outcome)
    expect(saved).toEqual([])
    expect(appended).toEqual([])
    expect(reportFailure).not.toHaveBeenCalled()
    expect(log.error).toHaveBeenCalledTimes(logged ? 1 : 0)
  })

  it('fills in the event id and "final" for a missing or empty type, keeps a named poomsae', async () => {
    const { receiver, saved, appended } = fakeReceiver()
    const text = buildScoreMessage([
      mark('012345', { event_id: 'theirs' }),
      mark('012345', { key_label: 'presentation_score', type_score: '' }),
      mark('012345', { key_label: 'sp_score', type_score: null }),
      mark('012345', { key_label: 'sr_score', type_score: 'second' }),
    ])
    expect(await receiveScoreMessage(text, receiver)).toBe('added')
    expect(saved[0].map((entry) => [entry.key_label, entry.event_id, entry.type_score])).toEqual([
      ['accuracy_score', 'event-here', 'final'],
      ['presentation_score', 'event-here', 'final'],
      ['sp_score', 'event-here', 'final'],
      ['sr_score', 'event-here', 'second'],
    ])
    expect(appended).toEqual(saved)
  })

  it("drops and logs entries under another referee's id", async () => {
    const { receiver, saved, log } = fakeReceiver()
    const text = buildScoreMessage([
      mark('123456'),
      mark('012345', { key_label: 'presentation_score' }),
      mark('123456', { key_label: 'sp_score' }),
    ])
    expect(await receiveScoreMessage(text, receiver)).toBe('added')
    expect(saved[0].map((entry) => [entry.user_id, entry.key_label])).toEqual([
      ['123456', 'accuracy_score'],
      ['123456', 'sp_score'],
    ])
    expect(log.warn).toHaveBeenCalledWith(expect.any(String), [expect.objectContaining({ user_id: '012345' })])
  })

  it.each([
    { name: 'a refused store', entry: mark('123456'), answer: { status: false } },
    { name: 'a reply without a status', entry: mark('123456'), answer: {} },
    { name: 'a first entry with round 0', entry: mark('123456', { order_round: 0 }), answer: { status: true } },
    { name: 'a first entry without a round', entry: mark('123456', { order_round: undefined }), answer: { status: true } },
  ])('$name: stored but not listed, failure reported', async ({ entry, answer }) => {
    const { receiver, saved, appended, reportFailure } = fakeReceiver(async () => answer as { status: boolean })
    expect(await receiveScoreMessage(buildScoreMessage([entry]), receiver)).toBe('refused')
    expect(saved).toHaveLength(1)
    expect(appended).toEqual([])
    expect(reportFailure).toHaveBeenCalledTimes(1)
  })

  it('a store that fails with an error is logged only', async () => {
    const { receiver, appended, log, reportFailure } = fakeReceiver(async () => {
      throw new Error('database is locked')
    })
    expect(await receiveScoreMessage(buildScoreMessage([mark('123456')]), receiver)).toBe('failed')
    expect(appended).toEqual([])
    expect(reportFailure).not.toHaveBeenCalled()
    expect(log.error).toHaveBeenCalledWith(new Error('database is locked'))
  })
})

describe('the failure channel', () => {
  class Channel {
    static opened: Channel[] = []
    posted: unknown[] = []
    closed = false
    constructor(readonly name: string) {
      Channel.opened.push(this)
    }
    postMessage(message: unknown) {
      if (this.closed) throw new Error('posted on a closed channel')
      this.posted.push(message)
    }
    close() {
      this.closed = true
    }
  }
  beforeEach(() => (Channel.opened = []))

  it('posts the failure text once and closes', () => {
    const channel = openFailureChannel(Channel)
    channel.post()
    channel.post()
    channel.close()
    expect(Channel.opened.map((c) => [c.name, c.posted, c.closed])).toEqual([[mediaChannelName, [scoreFailureText], true]])
  })

  it('posts nothing once closed, and nothing without broadcast channels', () => {
    const channel = openFailureChannel(Channel)
    channel.close()
    channel.post()
    expect(Channel.opened[0].posted).toEqual([])
    expect(() => openFailureChannel(undefined).post()).not.toThrow()
  })
})

describe('storing through the data layer', () => {
  const receiverFor = (appended: ScoreDetailEntry[][]): ScoreReceiver => ({
    referees,
    eventId: 'e1',
    save: saveScoreDetails,
    append: (entries) => appended.push(entries),
    reportFailure: () => {},
    log: { error: () => {}, warn: () => {} },
  })
  afterEach(() => {
    chooseDataSource(null)
    vi.unstubAllGlobals()
  })

  it('sends the filled entries to the companion service when it is the source', async () => {
    chooseDataSource('companion')
    const fetch = vi.fn(async () => new Response('{"status":true}', { headers: { 'Content-Type': 'application/json' } }))
    vi.stubGlobal('fetch', fetch)
    const appended: ScoreDetailEntry[][] = []
    await receiveScoreMessage(buildScoreMessage([mark('123456')]), receiverFor(appended))
    const [address, init] = fetch.mock.calls[0] as unknown as [string, RequestInit]
    expect([address, init.method]).toEqual([`${participantApiBase}/score-detail`, 'POST'])
    expect(JSON.parse(String(init.body))).toEqual([{ ...mark('123456'), event_id: 'e1', type_score: 'final' }])
    expect(appended).toHaveLength(1)
  })

  // Each statement runs the sqlite3 shell; give a busy machine room.
  describe.skipIf(!sqliteAvailable)('in the local database', { timeout: 30000 }, () => {
    let host: FakeHost
    beforeEach(async () => {
      host = new FakeHost().install()
      vi.spyOn(console, 'log').mockImplementation(() => {})
      await initDatabase()
      host.query("INSERT INTO event_detail (id, event_name) VALUES ('e1', 'Open')")
      await upsertByKind('participant_detail', [{ event_id: 'e1', participant_name: 'Ayu', participant_club: 'Garuda' }])
    })
    afterEach(() => {
      host.dispose()
      vi.restoreAllMocks()
    })

    it('keeps one row per key however often the same marks arrive, the later value standing', async () => {
      const [{ id }] = host.query<{ id: string }>('SELECT id_participant AS id FROM participant_detail')
      const appended: ScoreDetailEntry[][] = []
      const send = (value: number) =>
        receiveScoreMessage(
          buildScoreMessage([mark('123456', { participant_id: id, value_score: value, event_id: 'x' })]),
          receiverFor(appended),
        )
      expect(await send(3.2)).toBe('added')
      expect(await send(3.2)).toBe('added')
      expect(await send(3.4)).toBe('added')
      expect(
        host.query(
          'SELECT participant_id, event_id, order_round, key_label, user_id, type_score, value_score FROM participant_score_detail',
        ),
      ).toEqual([
        {
          participant_id: id,
          event_id: 'e1',
          order_round: 1,
          key_label: 'accuracy_score',
          user_id: '123456',
          type_score: 'final',
          value_score: 3.4,
        },
      ])
      expect(appended).toHaveLength(3)
    })

    it('a row the database refuses is not listed', async () => {
      const appended: ScoreDetailEntry[][] = []
      vi.spyOn(console, 'error').mockImplementation(() => {})
      // No such participant: the foreign key refuses the row.
      expect(
        await receiveScoreMessage(buildScoreMessage([mark('123456', { participant_id: 'nobody' })]), receiverFor(appended)),
      ).toBe('refused')
      expect(appended).toEqual([])
    })

    it('of one message only the entries storage took are listed; a mark that is not a number is not stored', async () => {
      const [{ id }] = host.query<{ id: string }>('SELECT id_participant AS id FROM participant_detail')
      const appended: ScoreDetailEntry[][] = []
      vi.spyOn(console, 'error').mockImplementation(() => {})
      const refusedByStorage = mark('123456', { participant_id: id, key_label: 'presentation_score', label_score: null })
      const notNumbers = ['abc', { n: 1 }, true, null, Number.NaN].map((value, i) =>
        mark('123456', { participant_id: id, key_label: `k${i}`, value_score: value }),
      )
      const text = JSON.stringify({ score: [mark('123456', { participant_id: id }), refusedByStorage, ...notNumbers] })
      expect(await receiveScoreMessage(text, receiverFor(appended))).toBe('added')
      expect(appended.flat().map((entry) => entry.key_label)).toEqual(['accuracy_score'])
      expect(host.query('SELECT key_label, value_score FROM participant_score_detail')).toEqual([
        { key_label: 'accuracy_score', value_score: 3.2 },
      ])
    })
  })
})
