import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import {
  databasePath,
  deleteByKind,
  deleteDatabase,
  deleteParticipantsByIds,
  detectPlatform,
  initDatabase,
  pathSeparator,
  schemaScript,
  selectByKind,
  statements,
  upsertByKind,
} from './database'
import { chooseDataSource, windowDataSource } from './dataSource'
import { useDirectDB } from './settings'
import { FakeHost, sqliteAvailable } from './testing/fakeHost'
import type { HostCommand } from './hostCommands'
import type { ParticipantRow } from './types'
import { uuidV4 } from './uuid'

const uuidPattern = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/

let host: FakeHost

beforeEach(() => {
  host = new FakeHost().install()
  useDirectDB.value = false
  chooseDataSource(null)
})
afterEach(() => {
  host.dispose()
  vi.restoreAllMocks()
})

describe('path separator', () => {
  it.each([
    [{ platform: 'Win32', userAgent: 'Mozilla/5.0 (Windows NT 10.0; Win64; x64)' }, '\\'],
    [{ platform: 'Linux x86_64', userAgent: 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15' }, '/'],
    [{ platform: 'MacIntel', userAgent: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) Darwin' }, '/'],
  ])('%o joins with %s', (nav, separator) => {
    expect(pathSeparator(detectPlatform(nav))).toBe(separator)
  })
})

describe('uuidV4', () => {
  it('makes version-4 ids from the platform source, with or without randomUUID', () => {
    const fromBytes = { getRandomValues: <T extends ArrayBufferView>(array: T) => crypto.getRandomValues(array as never) as T }
    const zeros = { getRandomValues: <T extends ArrayBufferView>(array: T) => array }
    const ids = [uuidV4(), uuidV4(fromBytes), uuidV4(fromBytes)]
    for (const id of ids) expect(id).toMatch(uuidPattern)
    expect(new Set(ids).size).toBe(3)
    expect(uuidV4(zeros)).toBe('00000000-0000-4000-8000-000000000000')
  })
})

describe.skipIf(!sqliteAvailable)('on a real SQLite file', () => {
  describe('initDatabase', () => {
    it('creates the folder, the file and the schema, and logs its lines', async () => {
      const log = vi.spyOn(console, 'log').mockImplementation(() => {})
      const db = await initDatabase()
      const path = `${host.dataDir}/tavrel/tavrel.db`
      expect(db).toBe('sqlite:' + path)
      expect(databasePath).toBe(path)
      expect(log.mock.calls).toEqual([['wait for load database...'], ['sqlite success to onboard on ' + path]])
      expect(host.calls.map((c) => c.cmd)).toEqual(['path|resolve_directory', 'fs|exists', 'fs|mkdir', 'sql|load', 'sql|execute'])
      expect(host.callsOf('fs|mkdir')[0].args).toEqual({ path: `${host.dataDir}/tavrel`, options: { recursive: true } })
      expect(host.callsOf('sql|execute')[0].args).toEqual({ db, query: schemaScript, values: [] })
      expect(useDirectDB.value).toBe(true)
      expect(windowDataSource.value).toBe('database')
      await nextTick()
      expect(localStorage.getItem('useDirectDB')).toBe('true')
    })

    it('creates the objects in order, with their exact columns, keys and constraints', async () => {
      vi.spyOn(console, 'log').mockImplementation(() => {})
      await initDatabase()
      expect(host.query("SELECT type, name, tbl_name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY rowid")).toEqual([
        { type: 'table', name: 'event_detail', tbl_name: 'event_detail' },
        { type: 'table', name: 'participant_detail', tbl_name: 'participant_detail' },
        { type: 'index', name: 'idx_id_participant', tbl_name: 'participant_detail' },
        { type: 'table', name: 'participant_score', tbl_name: 'participant_score' },
        { type: 'index', name: 'idx_participant_score', tbl_name: 'participant_score' },
        { type: 'table', name: 'participant_score_detail', tbl_name: 'participant_score_detail' },
        { type: 'index', name: 'idx_participant_score_detail', tbl_name: 'participant_score_detail' },
      ])
      const columns = (table: string) =>
        host
          .query<{ name: string; type: string; notnull: number; dflt_value: string | null; pk: number }>(
            `SELECT name, type, "notnull", dflt_value, pk FROM pragma_table_info('${table}')`,
          )
          .map(
            (c) =>
              `${c.name} ${c.type}${c.notnull ? ' not null' : ''}${c.dflt_value ? ' default ' + c.dflt_value : ''}${c.pk ? ' pk' + c.pk : ''}`,
          )
      expect(columns('event_detail')).toEqual([
        'id VARCHAR(36) pk1',
        'event_name VARCHAR(256) not null',
        'date_start DATE',
        'date_end DATE',
        'sport_type INTEGER',
        'key_event VARCHAR(36)',
      ])
      expect(columns('participant_detail')).toEqual([
        'id_participant VARCHAR(36) not null pk1',
        'event_id VARCHAR(36) not null',
        'participant_no VARCHAR(128)',
        'participant_name VARCHAR(256) not null',
        'participant_club VARCHAR(256) not null',
        'participant_class VARCHAR(256)',
        'active_in_court INTEGER',
      ])
      expect(columns('participant_score')).toEqual([
        'participant_id VARCHAR(36) not null pk1',
        'event_id VARCHAR(36) not null pk2',
        'order_round INTEGER not null pk3',
        'final_score REAL',
        'first_score REAL',
        'second_score REAL',
      ])
      expect(columns('participant_score_detail')).toEqual([
        'participant_id VARCHAR(36) not null pk1',
        'event_id VARCHAR(36) not null pk2',
        'order_round INTEGER not null pk3',
        'key_label VARCHAR(16) not null pk4',
        'user_id VARCHAR(36) not null pk5',
        "type_score VARCHAR(16) not null default 'final' pk6",
        'label_score VARCHAR(32) not null',
        'value_score REAL',
      ])
      const keys = host.query(
        `SELECT m.name AS tbl, f."from", f."table", f."to", f.on_update, f.on_delete FROM sqlite_master m, pragma_foreign_key_list(m.name) f WHERE m.type = 'table' ORDER BY m.rowid`,
      )
      expect(keys).toEqual([
        {
          tbl: 'participant_detail',
          from: 'event_id',
          table: 'event_detail',
          to: 'id',
          on_update: 'CASCADE',
          on_delete: 'CASCADE',
        },
        {
          tbl: 'participant_score',
          from: 'participant_id',
          table: 'participant_detail',
          to: 'id_participant',
          on_update: 'CASCADE',
          on_delete: 'CASCADE',
        },
        {
          tbl: 'participant_score_detail',
          from: 'participant_id',
          table: 'participant_detail',
          to: 'id_participant',
          on_update: 'CASCADE',
          on_delete: 'CASCADE',
        },
      ])
      const tableSql = host
        .query<{ sql: string }>("SELECT sql FROM sqlite_master WHERE type = 'table' ORDER BY rowid")
        .map((t) => t.sql)
      expect(tableSql[1]).toContain('CONSTRAINT event_participant FOREIGN KEY')
      expect(tableSql[2]).toContain('CONSTRAINT score_on_participant FOREIGN KEY')
      expect(tableSql[3]).toContain('CONSTRAINT score_detail_on_participant FOREIGN KEY')
      const indexColumns = (index: string) =>
        host.query<{ name: string }>(`SELECT name FROM pragma_index_info('${index}')`).map((c) => c.name)
      expect(['idx_id_participant', 'idx_participant_score', 'idx_participant_score_detail'].map(indexColumns)).toEqual([
        ['id_participant'],
        ['participant_id'],
        ['participant_id'],
      ])
    })

    it('a second start changes nothing', async () => {
      vi.spyOn(console, 'log').mockImplementation(() => {})
      await initDatabase()
      await upsertByKind('event', { event_name: 'Kejurnas', sport_type: 1 })
      const before = host.query('SELECT type, name, sql FROM sqlite_master ORDER BY rowid')
      host.calls.length = 0
      await initDatabase()
      expect(host.callsOf('fs|mkdir')).toEqual([])
      expect(host.query('SELECT type, name, sql FROM sqlite_master ORDER BY rowid')).toEqual(before)
      expect(host.query('SELECT event_name FROM event_detail')).toEqual([{ event_name: 'Kejurnas' }])
    })

    it('a failed load warns, answers nothing, runs no schema and leaves useDirectDB false', async () => {
      vi.spyOn(console, 'log').mockImplementation(() => {})
      const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
      host.failWhen('sql|load', () => 'unable to open database file')
      expect(await initDatabase()).toBeUndefined()
      expect(warn.mock.calls[0][0]).toBe('sqlite failed to onboard')
      expect(host.callsOf('sql|execute')).toEqual([])
      expect(useDirectDB.value).toBe(false)
      expect(windowDataSource.value).toBe('companion')
    })

    it.each<HostCommand>(['path|resolve_directory', 'fs|exists', 'fs|mkdir'])('fails with the error of %s', async (cmd) => {
      vi.spyOn(console, 'log').mockImplementation(() => {})
      host.failWhen(cmd, () => `${cmd} refused`)
      await expect(initDatabase()).rejects.toThrow(`${cmd} refused`)
      expect(host.callsOf('sql|load')).toEqual([])
    })
  })

  describe('kinds', () => {
    const eventId = 'e1111111-1111-4111-8111-111111111111'
    const otherEvent = 'e2222222-2222-4222-8222-222222222222'

    beforeEach(async () => {
      vi.spyOn(console, 'log').mockImplementation(() => {})
      await initDatabase()
      host.query('INSERT INTO event_detail (id, event_name, sport_type) VALUES ($1, $2, 1), ($3, $4, 1)', [
        eventId,
        'Open',
        otherEvent,
        'Other',
      ])
    })

    async function addParticipants(rows: ParticipantRow[], event = eventId) {
      const result = await upsertByKind(
        'participant_detail',
        rows.map((r) => ({ participant_club: 'Garuda', ...r, event_id: event })),
      )
      expect(result.status).toBe(true)
      return host.query<{ id_participant: string; participant_name: string }>(
        'SELECT id_participant, participant_name FROM participant_detail WHERE event_id = $1 ORDER BY rowid',
        [event],
      )
    }

    it('every statement is a fixed text, every value is bound, and operator text is stored as typed', async () => {
      const hostile = "Robert'); DROP TABLE participant_detail; --"
      await upsertByKind('event', { event_name: hostile, sport_type: 1 })
      const [p] = await addParticipants([{ participant_name: hostile, participant_class: "A' OR '1'='1" }])
      await upsertByKind('participant_score_detail', [
        {
          participant_id: p.id_participant,
          event_id: eventId,
          order_round: 1,
          key_label: 'accuracy_score',
          user_id: "1' --",
          label_score: hostile,
          value_score: 3.5,
          type_score: 'final',
        },
      ])
      await selectByKind('participant_detail', { id_event: "x' OR 1=1 --" })
      await deleteByKind('participant_score', "x' OR 1=1 --", { order_round: 1, detail: true })

      const fixed = new Set<string>([schemaScript, ...Object.values(statements)])
      for (const call of [...host.callsOf('sql|execute'), ...host.callsOf('sql|execute_batch'), ...host.callsOf('sql|select')]) {
        expect(fixed.has(String(call.args.query))).toBe(true)
      }
      expect(host.query('SELECT event_name FROM event_detail WHERE event_name = $1', [hostile])).toHaveLength(1)
      expect(host.query('SELECT participant_class FROM participant_detail')).toEqual([{ participant_class: "A' OR '1'='1" }])
      expect(host.query('SELECT user_id, label_score FROM participant_score_detail')).toEqual([
        { user_id: "1' --", label_score: hostile },
      ])
    })

    describe('event', () => {
      it('inserts with a new id and reads id, name and sport type', async () => {
        expect(await upsertByKind('event', { event_name: 'Kejurda', sport_type: 1, date_start: '2026-01-01' })).toEqual({
          status: true,
        })
        const { status, data } = await selectByKind('event')
        expect(status).toBe(true)
        const added = data.find((e) => e.event_name === 'Kejurda')!
        expect(Object.keys(added)).toEqual(['id', 'event_name', 'sport_type'])
        expect(added.id).toMatch(uuidPattern)
        expect(host.query('SELECT date_start FROM event_detail WHERE id = $1', [added.id])).toEqual([{ date_start: null }])
      })

      it('updates name and sport type by id and nulls the dates the form lacks', async () => {
        host.query("UPDATE event_detail SET date_start = '2026-01-01', date_end = '2026-01-02' WHERE id = $1", [eventId])
        expect(await upsertByKind('event', { event_name: 'Renamed', sport_type: 2 }, eventId)).toEqual({ status: true })
        expect(host.query('SELECT id, event_name, sport_type, date_start, date_end FROM event_detail ORDER BY rowid')).toEqual([
          { id: eventId, event_name: 'Renamed', sport_type: 2, date_start: null, date_end: null },
          { id: otherEvent, event_name: 'Other', sport_type: 1, date_start: null, date_end: null },
        ])
      })

      it('fails with the database error when the form has no name', async () => {
        await expect(upsertByKind('event', { sport_type: 1 })).rejects.toThrow(/NOT NULL/)
      })
    })

    describe('participant_detail', () => {
      it('inserts with new ids and reads the event rows by byte-wise name order', async () => {
        const rows = await addParticipants([
          { id_participant: 'ignored', participant_name: 'bima' },
          { participant_name: 'Zaki', participant_no: 7 },
          { participant_name: 'Ayu' },
        ])
        await addParticipants([{ participant_name: 'Elsewhere' }], otherEvent)
        expect(rows.every((r) => uuidPattern.test(r.id_participant))).toBe(true)
        expect(rows.some((r) => r.id_participant === 'ignored')).toBe(false)
        const { status, data } = await selectByKind<ParticipantRow>('participant_detail', { id_event: eventId })
        expect(status).toBe(true)
        expect(data.map((r) => r.participant_name)).toEqual(['Ayu', 'Zaki', 'bima'])
        expect(data[1]).toEqual({
          id_participant: rows[1].id_participant,
          event_id: eventId,
          participant_no: '7',
          participant_name: 'Zaki',
          participant_club: 'Garuda',
          participant_class: null,
          active_in_court: null,
          scores: [],
        })
      })

      it('attaches each participant its own round scores of the event in round order', async () => {
        const [a, b] = await addParticipants([{ participant_name: 'A' }, { participant_name: 'B' }])
        await upsertByKind('participant_score', [
          { participant_id: a.id_participant, event_id: eventId, order_round: 2, final_score: 8.1 },
          { participant_id: a.id_participant, event_id: eventId, order_round: 1, final_score: 7.25, first_score: 7.25 },
          { participant_id: a.id_participant, event_id: otherEvent, order_round: 3, final_score: 1 },
        ])
        const { data } = await selectByKind<ParticipantRow>('participant_detail', { id_event: eventId })
        expect(data[0].scores).toEqual([
          {
            participant_id: a.id_participant,
            event_id: eventId,
            order_round: 1,
            final_score: 7.25,
            first_score: 7.25,
            second_score: null,
          },
          {
            participant_id: a.id_participant,
            event_id: eventId,
            order_round: 2,
            final_score: 8.1,
            first_score: null,
            second_score: null,
          },
        ])
        expect(data[1]).toMatchObject({ id_participant: b.id_participant, scores: [] })
      })

      it.each([{}, { id_event: '' }, { id_event: null }])('reads nothing without id_event (%o)', async (args) => {
        host.calls.length = 0
        expect(await selectByKind('participant_detail', args)).toEqual({ status: false, data: [] })
        expect(host.callsOf('sql|select')).toEqual([])
      })

      it('update mode changes only the row with its own id', async () => {
        const [a, b] = await addParticipants([{ participant_name: 'A', participant_class: 'x' }, { participant_name: 'B' }])
        const result = await upsertByKind(
          'participant_detail',
          [
            {
              id_participant: a.id_participant,
              event_id: eventId,
              participant_no: '3',
              participant_name: 'A2',
              participant_club: 'Elang',
              participant_class: 'Y',
            },
          ],
          'update',
        )
        expect(result).toEqual({ status: true, failed: 0, refused: [] })
        expect(
          host.query(
            'SELECT id_participant, participant_no, participant_name, participant_club, participant_class FROM participant_detail ORDER BY rowid',
          ),
        ).toEqual([
          {
            id_participant: a.id_participant,
            participant_no: '3',
            participant_name: 'A2',
            participant_club: 'Elang',
            participant_class: 'Y',
          },
          {
            id_participant: b.id_participant,
            participant_no: null,
            participant_name: 'B',
            participant_club: 'Garuda',
            participant_class: null,
          },
        ])
      })

      it('refused rows are counted while the other rows are still written in order, and the write stays true', async () => {
        const error = vi.spyOn(console, 'error').mockImplementation(() => {})
        const rows = [
          { event_id: eventId, participant_name: 'First', participant_club: 'Garuda' },
          { event_id: eventId, participant_name: 'No club' },
          { event_id: 'no-such-event', participant_name: 'Orphan', participant_club: 'Garuda' },
          { event_id: eventId, participant_name: 'Last', participant_club: 'Garuda' },
        ]
        expect(await upsertByKind('participant_detail', rows)).toEqual({ status: true, failed: 2, refused: [1, 2] })
        expect(host.query('SELECT participant_name FROM participant_detail ORDER BY rowid')).toEqual([
          { participant_name: 'First' },
          { participant_name: 'Last' },
        ])
        expect(error).toHaveBeenCalledTimes(2)
        expect(error.mock.calls[0]).toContain(rows[1])
        expect(error.mock.calls[1]).toContain(rows[2])
      })

      it('is false with the count only when every row was refused', async () => {
        vi.spyOn(console, 'error').mockImplementation(() => {})
        const rows = [
          { event_id: eventId, participant_name: 'No club' },
          { event_id: 'no-such-event', participant_name: 'Orphan', participant_club: 'Garuda' },
        ]
        expect(await upsertByKind('participant_detail', rows)).toEqual({ status: false, failed: 2, refused: [0, 1] })
        expect(host.query('SELECT participant_name FROM participant_detail')).toEqual([])
      })

      it('an empty list writes nothing and succeeds; something other than a list is refused', async () => {
        host.calls.length = 0
        expect(await upsertByKind('participant_detail', [])).toEqual({ status: true, failed: 0, refused: [] })
        expect((await upsertByKind('participant_detail', { participant_name: 'x' })).status).toBe(false)
        expect(host.calls.map((c) => c.cmd)).toEqual(['sql|load', 'sql|load'])
      })

      it('many rows go as one batch of the one statement, one value list per row in list order', async () => {
        host.calls.length = 0
        const rows = ['C', 'A', 'B'].map((name) => ({ event_id: eventId, participant_name: name, participant_club: 'K' }))
        expect(await upsertByKind('participant_detail', rows)).toEqual({ status: true, failed: 0, refused: [] })
        expect(host.calls.map((c) => c.cmd)).toEqual(['sql|load', 'sql|execute_batch'])
        const [batch] = host.callsOf('sql|execute_batch')
        expect(batch.args.query).toBe(statements.insertParticipant)
        expect((batch.args.rows as unknown[][]).map((values) => values[3])).toEqual(['C', 'A', 'B'])
        expect(host.query('SELECT participant_name FROM participant_detail ORDER BY rowid')).toEqual(
          ['C', 'A', 'B'].map((participant_name) => ({ participant_name })),
        )
      })

      it.each([
        ['one row', 1],
        ['a batch', 3],
      ])('an update whose row is gone (%s) is not stored: counted and logged', async (_name, count) => {
        const error = vi.spyOn(console, 'error').mockImplementation(() => {})
        const stored = await addParticipants(Array.from({ length: count }, (_, i) => ({ participant_name: 'P' + i })))
        host.query('DELETE FROM participant_detail WHERE id_participant = $1', [stored[0].id_participant])
        const edits = stored.map((row) => ({ ...row, event_id: eventId, participant_club: 'Baru' }))
        const result = await upsertByKind('participant_detail', edits, 'update')
        expect(result).toEqual({ status: count > 1, failed: 1, refused: [0] })
        expect(error).toHaveBeenCalledTimes(1)
        expect(error.mock.calls[0]).toContain(edits[0])
        expect(host.query('SELECT participant_club FROM participant_detail')).toEqual(
          Array.from({ length: count - 1 }, () => ({ participant_club: 'Baru' })),
        )
      })

      it('a batch the host could not commit stored nothing: every row is counted and the write is false', async () => {
        const error = vi.spyOn(console, 'error').mockImplementation(() => {})
        host.failWhen('sql|execute_batch', () => 'database is locked')
        const rows = ['A', 'B'].map((name) => ({ event_id: eventId, participant_name: name, participant_club: 'K' }))
        expect(await upsertByKind('participant_detail', rows)).toEqual({ status: false, failed: 2, refused: [0, 1] })
        expect(error).toHaveBeenCalledTimes(2)
        expect(host.query('SELECT COUNT(*) AS n FROM participant_detail')).toEqual([{ n: 0 }])
      })
    })

    describe('set-active-in-court', () => {
      it('with the event id clears the event first; without it only sets the row', async () => {
        const [a, b] = await addParticipants([{ participant_name: 'A' }, { participant_name: 'B' }])
        const [c] = await addParticipants([{ participant_name: 'C' }], otherEvent)
        host.query('UPDATE participant_detail SET active_in_court = 10')
        const active = () =>
          host
            .query<{ active_in_court: number | null }>('SELECT active_in_court FROM participant_detail ORDER BY rowid')
            .map((r) => r.active_in_court)

        expect(
          await upsertByKind(
            'set-active-in-court',
            { id_participant: b.id_participant, event_id: eventId, active_in_court: 11 },
            eventId,
          ),
        ).toEqual({ status: true })
        expect(active()).toEqual([null, 11, 10])

        await upsertByKind('set-active-in-court', { id_participant: a.id_participant, event_id: eventId, active_in_court: 12 })
        expect(active()).toEqual([12, 11, 10])

        await upsertByKind('set-active-in-court', {
          id_participant: c.id_participant,
          event_id: otherEvent,
          active_in_court: null,
        })
        expect(active()).toEqual([12, 11, null])
      })

      it('two calls made together leave one participant on the mat: the later one', async () => {
        const [a, b, c] = await addParticipants([{ participant_name: 'A' }, { participant_name: 'B' }, { participant_name: 'C' }])
        host.query('UPDATE participant_detail SET active_in_court = 10 WHERE id_participant = $1', [c.id_participant])
        const call = (row: { id_participant: string }, code: number) =>
          upsertByKind(
            'set-active-in-court',
            { id_participant: row.id_participant, event_id: eventId, active_in_court: code },
            eventId,
          )
        expect(await Promise.all([call(a, 11), call(b, 12)])).toEqual([{ status: true }, { status: true }])
        expect(
          host.query('SELECT participant_name, active_in_court FROM participant_detail WHERE active_in_court IS NOT NULL'),
        ).toEqual([{ participant_name: 'B', active_in_court: 12 }])
        // Each call is one statement text holding one statement.
        const texts = host.callsOf('sql|execute').map((one) => String(one.args.query))
        expect(texts.filter((text) => text === statements.moveActiveInCourt)).toHaveLength(2)
        expect(statements.moveActiveInCourt.split(';').filter((part) => part.trim() !== '')).toHaveLength(1)
      })
    })

    describe('participant_score', () => {
      it('replaces all three scores of an existing round, a missing one becoming NULL', async () => {
        const [a] = await addParticipants([{ participant_name: 'A' }])
        const key = { participant_id: a.id_participant, event_id: eventId, order_round: 1 }
        await upsertByKind('participant_score', [{ ...key, final_score: 9.1, second_score: 8 }])
        expect(await upsertByKind('participant_score', [{ ...key, first_score: 7.5 }])).toEqual({
          status: true,
          failed: 0,
          refused: [],
        })
        expect(await selectByKind('participant_score', key)).toEqual({
          status: true,
          data: [{ ...key, final_score: null, first_score: 7.5, second_score: null }],
        })
      })

      it.each([
        [{ event_id: eventId }, true],
        [{ order_round: 1 }, true],
        [{}, false],
      ])('reads nothing when the key is incomplete (%o)', async (args, status) => {
        const [a] = await addParticipants([{ participant_name: 'A' }])
        await upsertByKind('participant_score', [
          { participant_id: a.id_participant, event_id: eventId, order_round: 1, final_score: 9 },
        ])
        const participant = status ? { participant_id: a.id_participant } : {}
        expect(await selectByKind('participant_score', { ...participant, ...args })).toEqual({ status, data: [] })
      })

      it('a score of an unknown participant is refused by its constraint and counted', async () => {
        vi.spyOn(console, 'error').mockImplementation(() => {})
        const [a] = await addParticipants([{ participant_name: 'A' }])
        const result = await upsertByKind('participant_score', [
          { participant_id: 'ghost', event_id: eventId, order_round: 1, final_score: 1 },
          { participant_id: a.id_participant, event_id: eventId, order_round: 1, final_score: 2 },
        ])
        expect(result).toEqual({ status: true, failed: 1, refused: [0] })
        expect(host.query('SELECT participant_id, final_score FROM participant_score')).toEqual([
          { participant_id: a.id_participant, final_score: 2 },
        ])
      })
    })

    describe('participant_score_detail', () => {
      const entry = (participant_id: string, fields: Record<string, unknown> = {}) => ({
        participant_id,
        event_id: eventId,
        order_round: 1,
        key_label: 'accuracy_score',
        user_id: '012345',
        label_score: 'Accuracy',
        value_score: 3.2,
        type_score: 'final',
        ...fields,
      })

      it('the same referee, item, round and poomsae twice keeps one row with the later label and value', async () => {
        const [a] = await addParticipants([{ participant_name: 'A' }])
        await upsertByKind('participant_score_detail', [entry(a.id_participant)])
        await upsertByKind('participant_score_detail', [
          entry(a.id_participant, { label_score: 'ACC', value_score: 3.9 }),
          entry(a.id_participant, { type_score: 'first', value_score: 1.1 }),
        ])
        expect(await selectByKind('participant_score_detail', { participant_id: a.id_participant })).toEqual({
          status: true,
          data: [
            {
              participant_id: a.id_participant,
              event_id: eventId,
              order_round: 1,
              key_label: 'accuracy_score',
              user_id: '012345',
              label_score: 'ACC',
              value_score: 3.9,
              type_score: 'final',
            },
            {
              participant_id: a.id_participant,
              event_id: eventId,
              order_round: 1,
              key_label: 'accuracy_score',
              user_id: '012345',
              label_score: 'Accuracy',
              value_score: 1.1,
              type_score: 'first',
            },
          ],
        })
      })

      it('an entry without label_score is refused and counted while the rest are written', async () => {
        vi.spyOn(console, 'error').mockImplementation(() => {})
        const [a] = await addParticipants([{ participant_name: 'A' }])
        const result = await upsertByKind('participant_score_detail', [
          entry(a.id_participant, { key_label: 'presentation_score', label_score: undefined }),
          entry(a.id_participant),
        ])
        expect(result).toEqual({ status: true, failed: 1, refused: [0] })
        expect(host.query('SELECT key_label FROM participant_score_detail')).toEqual([{ key_label: 'accuracy_score' }])
      })

      it('reads nothing without participant_id', async () => {
        expect(await selectByKind('participant_score_detail', {})).toEqual({ status: false, data: [] })
      })
    })

    describe('deletes', () => {
      async function scored() {
        const [a, b] = await addParticipants([{ participant_name: 'A' }, { participant_name: 'B' }])
        for (const p of [a, b]) {
          await upsertByKind(
            'participant_score',
            [1, 2].map((order_round) => ({
              participant_id: p.id_participant,
              event_id: eventId,
              order_round,
              final_score: order_round,
            })),
          )
          await upsertByKind(
            'participant_score_detail',
            [1, 2].map((order_round) => ({
              participant_id: p.id_participant,
              event_id: eventId,
              order_round,
              key_label: 'accuracy_score',
              user_id: '000001',
              label_score: 'A',
              value_score: 1,
              type_score: 'final',
            })),
          )
        }
        return [a.id_participant, b.id_participant]
      }
      const rounds = (table: string) => host.query(`SELECT participant_id, order_round FROM ${table} ORDER BY rowid`)

      it('a round with its details goes, round 1 and other participants stay', async () => {
        const [a, b] = await scored()
        expect(await deleteByKind('participant_score', a, { order_round: 2, detail: true })).toEqual({ status: true })
        const left = [
          { participant_id: a, order_round: 1 },
          { participant_id: b, order_round: 1 },
          { participant_id: b, order_round: 2 },
        ]
        expect(rounds('participant_score')).toEqual(left)
        expect(rounds('participant_score_detail')).toEqual(left)
      })

      it('without detail the round score goes and its details stay; without order_round nothing goes', async () => {
        const [a] = await scored()
        await deleteByKind('participant_score', a, { order_round: 1 })
        expect(rounds('participant_score')).toHaveLength(3)
        expect(rounds('participant_score_detail')).toHaveLength(4)
        expect(await deleteByKind('participant_score', a, {})).toEqual({ status: false })
        expect(rounds('participant_score')).toHaveLength(3)
      })

      it('deleting a participant takes its scores and details along', async () => {
        const [a, b] = await scored()
        expect(await deleteByKind('participant_detail', a)).toEqual({ status: true })
        expect(host.query('SELECT id_participant FROM participant_detail')).toEqual([{ id_participant: b }])
        expect(rounds('participant_score').every((r) => r.participant_id === b)).toBe(true)
        expect(rounds('participant_score_detail').every((r) => r.participant_id === b)).toBe(true)
      })

      it('deleting many participants is one batch; empty ids are skipped, gone ids are no failure', async () => {
        const [a, b] = await scored()
        const c = (await addParticipants([{ participant_name: 'C' }])).at(-1)!
        host.calls.length = 0
        expect(await deleteParticipantsByIds([a, '', 'gone', c.id_participant])).toEqual({ status: true, failed: 0 })
        expect(host.calls.map((call) => call.cmd)).toEqual(['sql|load', 'sql|execute_batch'])
        expect(host.callsOf('sql|execute_batch')[0].args.rows).toEqual([[a], ['gone'], [c.id_participant]])
        expect(host.query('SELECT id_participant FROM participant_detail')).toEqual([{ id_participant: b }])
        expect(rounds('participant_score').every((r) => r.participant_id === b)).toBe(true)
        expect(rounds('participant_score_detail').every((r) => r.participant_id === b)).toBe(true)
        host.calls.length = 0
        expect(await deleteParticipantsByIds(['', ''])).toEqual({ status: true, failed: 0 })
        expect(host.calls).toEqual([])
      })

      it('deleting by event empties only that event, scores included', async () => {
        await scored()
        const [c] = await addParticipants([{ participant_name: 'C' }], otherEvent)
        expect(await deleteByKind('participant_detail_by_event', eventId)).toEqual({ status: true })
        expect(host.query('SELECT id_participant FROM participant_detail')).toEqual([{ id_participant: c.id_participant }])
        expect(rounds('participant_score')).toEqual([])
        expect(rounds('participant_score_detail')).toEqual([])
      })
    })

    it.each([
      ['select', () => selectByKind('participants')],
      ['upsert', () => upsertByKind('participants', [])],
      ['delete', () => deleteByKind('event', eventId)],
    ])('an unknown %s kind does nothing and answers false', async (_name, call) => {
      expect((await call()).status).toBe(false)
      expect(host.query('SELECT COUNT(*) AS n FROM event_detail')).toEqual([{ n: 2 }])
    })

    it('every call loads the connection first', async () => {
      host.calls.length = 0
      await selectByKind('event')
      await deleteByKind('participant_detail', 'x')
      expect(host.calls.map((c) => c.cmd)).toEqual(['sql|load', 'sql|select', 'sql|load', 'sql|execute'])
      expect(new Set(host.calls.map((c) => c.args.db))).toEqual(new Set(['sqlite:' + databasePath]))
    })
  })

  describe('deleteDatabase', () => {
    beforeEach(async () => {
      vi.spyOn(console, 'log').mockImplementation(() => {})
      await initDatabase()
      host.calls.length = 0
    })

    it('closes every database and removes the folder', async () => {
      expect(await deleteDatabase()).toBe(true)
      expect(host.calls).toEqual([
        { cmd: 'sql|load', args: { db: 'sqlite:' + databasePath } },
        { cmd: 'sql|close', args: {} },
        { cmd: 'path|resolve_directory', args: { directory: 'Data' } },
        { cmd: 'fs|remove', args: { path: `${host.dataDir}/tavrel`, options: { recursive: true } } },
      ])
      expect(await host.invoke('fs|exists', { path: `${host.dataDir}/tavrel` })).toBe(false)
    })

    it('answers false with the warning when the folder cannot be removed', async () => {
      const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
      host.failWhen('fs|remove', () => 'forbidden path')
      expect(await deleteDatabase()).toBe(false)
      expect(warn).toHaveBeenCalledWith('Could not delete DB (maybe it does not exist):', new Error('forbidden path'))
    })
  })
})
