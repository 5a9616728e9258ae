import { invoke } from './invoke'
import type { BatchRowAnswer } from './hostCommands'
import { chooseDataSource } from './dataSource'
import { useDirectDB } from './settings'
import type { OperationResult, ParticipantRow, ReadResult, RoundScore, ScoreDetailEntry } from './types'
import { uuidV4 } from './uuid'

// The local database, reached only through the host's path, fs and sql
// services. Every value goes in as a bound parameter; query texts are constants.

export type Platform = 'windows' | 'other'

export function detectPlatform(nav: Pick<Navigator, 'userAgent' | 'platform'> | undefined = globalThis.navigator): Platform {
  const text = `${nav?.platform ?? ''} ${nav?.userAgent ?? ''}`
  return /Win(dows|32|64)/.test(text) ? 'windows' : 'other'
}

export function pathSeparator(platform: Platform = detectPlatform()): string {
  return platform === 'windows' ? '\\' : '/'
}

export const dataFolderName = 'tavrel'
export const databaseFileName = 'tavrel.db'

// Full path of the database file; empty until initDatabase has run in this window.
export let databasePath = ''

export function connectionText(): string {
  return 'sqlite:' + databasePath
}

export const schemaScript = `CREATE TABLE IF NOT EXISTS event_detail (
  id VARCHAR(36) PRIMARY KEY,
  event_name VARCHAR(256) NOT NULL,
  date_start DATE NULL,
  date_end DATE NULL,
  sport_type INTEGER NULL,
  key_event VARCHAR(36) NULL
);
CREATE TABLE IF NOT EXISTS participant_detail (
  id_participant VARCHAR(36) NOT NULL PRIMARY KEY,
  event_id VARCHAR(36) NOT NULL,
  participant_no VARCHAR(128) NULL,
  participant_name VARCHAR(256) NOT NULL,
  participant_club VARCHAR(256) NOT NULL,
  participant_class VARCHAR(256) NULL,
  active_in_court INTEGER NULL,
  CONSTRAINT event_participant FOREIGN KEY (event_id) REFERENCES event_detail (id) ON DELETE CASCADE ON UPDATE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_id_participant ON participant_detail (id_participant);
CREATE TABLE IF NOT EXISTS participant_score (
  participant_id VARCHAR(36) NOT NULL,
  event_id VARCHAR(36) NOT NULL,
  order_round INTEGER NOT NULL,
  final_score REAL NULL,
  first_score REAL NULL,
  second_score REAL NULL,
  PRIMARY KEY (participant_id, event_id, order_round),
  CONSTRAINT score_on_participant FOREIGN KEY (participant_id) REFERENCES participant_detail (id_participant) ON DELETE CASCADE ON UPDATE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_participant_score ON participant_score (participant_id);
CREATE TABLE IF NOT EXISTS participant_score_detail (
  participant_id VARCHAR(36) NOT NULL,
  event_id VARCHAR(36) NOT NULL,
  order_round INTEGER NOT NULL,
  key_label VARCHAR(16) NOT NULL,
  user_id VARCHAR(36) NOT NULL,
  type_score VARCHAR(16) NOT NULL DEFAULT 'final',
  label_score VARCHAR(32) NOT NULL,
  value_score REAL NULL,
  PRIMARY KEY (participant_id, event_id, order_round, key_label, user_id, type_score),
  CONSTRAINT score_detail_on_participant FOREIGN KEY (participant_id) REFERENCES participant_detail (id_participant) ON DELETE CASCADE ON UPDATE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_participant_score_detail ON participant_score_detail (participant_id);
`

const sql = {
  selectEvents: 'SELECT id, event_name, sport_type FROM event_detail',
  selectParticipants:
    'SELECT id_participant, event_id, participant_no, participant_name, participant_club, participant_class, active_in_court FROM participant_detail WHERE event_id = $1 ORDER BY participant_name',
  selectEventScores:
    'SELECT participant_id, event_id, order_round, final_score, first_score, second_score FROM participant_score WHERE event_id = $1 ORDER BY order_round',
  selectRoundScore:
    'SELECT participant_id, event_id, order_round, final_score, first_score, second_score FROM participant_score WHERE participant_id = $1 AND event_id = $2 AND order_round = $3',
  selectScoreDetails:
    'SELECT participant_id, event_id, order_round, key_label, user_id, label_score, value_score, type_score FROM participant_score_detail WHERE participant_id = $1',
  insertEvent: 'INSERT INTO event_detail (id, event_name, sport_type) VALUES ($1, $2, $3)',
  updateEvent: 'UPDATE event_detail SET event_name = $1, sport_type = $2, date_start = $3, date_end = $4 WHERE id = $5',
  insertParticipant:
    'INSERT INTO participant_detail (id_participant, event_id, participant_no, participant_name, participant_club, participant_class) VALUES ($1, $2, $3, $4, $5, $6)',
  updateParticipant:
    'UPDATE participant_detail SET event_id = $1, participant_no = $2, participant_name = $3, participant_club = $4, participant_class = $5 WHERE id_participant = $6',
  // One statement, so two calls never interleave: the event's other rows lose
  // their code in the same step that gives the row its own.
  moveActiveInCourt:
    'UPDATE participant_detail SET active_in_court = CASE WHEN id_participant = $2 THEN $1 ELSE NULL END WHERE event_id = $3 OR id_participant = $2',
  setActiveInCourt: 'UPDATE participant_detail SET active_in_court = $1 WHERE id_participant = $2',
  upsertRoundScore:
    'INSERT INTO participant_score (participant_id, event_id, order_round, final_score, first_score, second_score) VALUES ($1, $2, $3, $4, $5, $6) ON CONFLICT (participant_id, event_id, order_round) DO UPDATE SET final_score = excluded.final_score, first_score = excluded.first_score, second_score = excluded.second_score',
  upsertScoreDetail:
    'INSERT INTO participant_score_detail (participant_id, event_id, order_round, key_label, label_score, value_score, user_id, type_score) VALUES ($1, $2, $3, $4, $5, $6, $7, $8) ON CONFLICT (participant_id, event_id, order_round, key_label, user_id, type_score) DO UPDATE SET label_score = excluded.label_score, value_score = excluded.value_score',
  deleteParticipant: 'DELETE FROM participant_detail WHERE id_participant = $1',
  deleteEventParticipants: 'DELETE FROM participant_detail WHERE event_id = $1',
  deleteRoundScore: 'DELETE FROM participant_score WHERE participant_id = $1 AND order_round = $2',
  deleteRoundDetails: 'DELETE FROM participant_score_detail WHERE participant_id = $1 AND order_round = $2',
} as const

export const statements = sql

type Row = Record<string, unknown>

// Missing values are written as NULL.
const bound = (values: unknown[]): unknown[] => values.map((value) => (value === undefined ? null : value))

const isGiven = (value: unknown): boolean => value !== undefined && value !== null && value !== ''

function load(): Promise<string> {
  return invoke('sql|load', { db: connectionText() })
}

function execute(db: string, query: string, values: unknown[] = []): Promise<unknown> {
  return invoke('sql|execute', { db, query, values: bound(values) })
}

// One statement over many rows in one host call: the host runs them in one
// transaction on the connection's worker, each row its own statement.
function executeBatch(db: string, query: string, rows: unknown[][]): Promise<BatchRowAnswer[]> {
  return invoke('sql|execute_batch', { db, query, rows: rows.map(bound) })
}

function select<T = Row>(db: string, query: string, values: unknown[] = []): Promise<T[]> {
  return invoke('sql|select', { db, query, values: bound(values) }) as Promise<T[]>
}

async function resolveDataFolder(): Promise<string> {
  const root = await invoke('path|resolve_directory', { directory: 'Data' })
  return root + pathSeparator() + dataFolderName
}

// Answers the connection handle, or nothing when the database cannot be loaded.
export async function initDatabase(): Promise<string | undefined> {
  console.log('wait for load database...')
  const folder = await resolveDataFolder()
  if (!(await invoke('fs|exists', { path: folder }))) {
    await invoke('fs|mkdir', { path: folder, options: { recursive: true } })
  }
  databasePath = folder + pathSeparator() + databaseFileName

  let db: string
  try {
    db = await load()
  } catch (error) {
    console.warn('sqlite failed to onboard', error)
    chooseDataSource('companion')
    return undefined
  }
  console.log('sqlite success to onboard on ' + databasePath)
  useDirectDB.value = true
  chooseDataSource('database')
  await execute(db, schemaScript)
  return db
}

export async function deleteDatabase(): Promise<boolean> {
  try {
    await load()
    await invoke('sql|close', {})
    const folder = await resolveDataFolder()
    await invoke('fs|remove', { path: folder, options: { recursive: true } })
    return true
  } catch (error) {
    console.warn('Could not delete DB (maybe it does not exist):', error)
    return false
  }
}

export type SelectKind = 'event' | 'participant_detail' | 'participant_score' | 'participant_score_detail'

export async function selectByKind<T = Row>(
  kind: SelectKind | string,
  args: Record<string, unknown> = {},
): Promise<ReadResult<T>> {
  const db = await load()
  switch (kind) {
    case 'event':
      return { status: true, data: await select<T>(db, sql.selectEvents) }
    case 'participant_detail': {
      if (!isGiven(args.id_event)) break
      const rows = await select<ParticipantRow>(db, sql.selectParticipants, [args.id_event])
      const scores = await select<RoundScore>(db, sql.selectEventScores, [args.id_event])
      const byParticipant = new Map<string, RoundScore[]>()
      for (const score of scores) {
        const list = byParticipant.get(score.participant_id)
        if (list) list.push(score)
        else byParticipant.set(score.participant_id, [score])
      }
      for (const row of rows) row.scores = byParticipant.get(String(row.id_participant)) ?? []
      return { status: true, data: rows as T[] }
    }
    case 'participant_score':
      if (!isGiven(args.participant_id)) break
      return {
        status: true,
        data: await select<T>(db, sql.selectRoundScore, [args.participant_id, args.event_id, args.order_round]),
      }
    case 'participant_score_detail':
      if (!isGiven(args.participant_id)) break
      return { status: true, data: await select<T>(db, sql.selectScoreDetails, [args.participant_id]) }
  }
  return { status: false, data: [] }
}

// Writes every row it can, in order; a refused row is logged and counted, and
// so is a row whose statement changed nothing (an update of a row that is gone):
// it was not stored. False only when nothing was written, so a caller that
// retries on false never writes the good rows twice; `failed` tells a caller
// that cares about the rest, `refused` which rows they are. One row is one execute, as before; more rows go
// as runs of the same statement text, each run one batch.
async function writeRows<T>(db: string, rows: unknown, statement: (row: T) => [string, unknown[]]): Promise<OperationResult> {
  if (!Array.isArray(rows)) return { status: false, failed: 0, refused: [] }
  const list = rows as T[]
  const made = list.map(statement)
  const notWritten: number[] = []
  const refused = (index: number, error: unknown) => {
    notWritten.push(index)
    console.error('row not written:', list[index], error)
  }
  const outcome = (index: number, answer: BatchRowAnswer | undefined) => {
    if (answer?.error !== undefined) refused(index, answer.error)
    else if (answer?.rowsAffected === 0) refused(index, notStored)
  }
  if (list.length === 1) {
    const [query, values] = made[0]
    try {
      outcome(0, (await execute(db, query, values)) as BatchRowAnswer)
    } catch (error) {
      refused(0, error)
    }
  }
  for (let start = 0; list.length > 1 && start < list.length;) {
    const query = made[start][0]
    let end = start + 1
    while (end < list.length && made[end][0] === query) end += 1
    try {
      const answers = await executeBatch(
        db,
        query,
        made.slice(start, end).map(([, values]) => values),
      )
      for (let i = start; i < end; i++) outcome(i, answers[i - start])
    } catch (error) {
      // The batch was not committed: none of its rows is stored.
      for (let i = start; i < end; i++) refused(i, error)
    }
    start = end
  }
  const failed = notWritten.length
  return { status: list.length === 0 || failed < list.length, failed, refused: notWritten }
}

const notStored = 'no stored row matched'

export type UpsertKind = 'event' | 'participant_detail' | 'set-active-in-court' | 'participant_score' | 'participant_score_detail'

export async function upsertByKind(kind: UpsertKind | string, data: unknown, mode?: unknown): Promise<OperationResult> {
  const db = await load()
  switch (kind) {
    case 'event': {
      const form = (data ?? {}) as Row
      if (isGiven(mode)) {
        await execute(db, sql.updateEvent, [form.event_name, form.sport_type, form.date_start, form.date_end, mode])
      } else {
        await execute(db, sql.insertEvent, [uuidV4(), form.event_name, form.sport_type])
      }
      return { status: true }
    }
    case 'participant_detail':
      return writeRows<ParticipantRow>(db, data, (row) =>
        mode === 'update'
          ? [
              sql.updateParticipant,
              [
                row.event_id,
                row.participant_no,
                row.participant_name,
                row.participant_club,
                row.participant_class,
                row.id_participant,
              ],
            ]
          : [
              sql.insertParticipant,
              [uuidV4(), row.event_id, row.participant_no, row.participant_name, row.participant_club, row.participant_class],
            ],
      )
    case 'set-active-in-court': {
      const row = (data ?? {}) as ParticipantRow
      if (isGiven(mode)) await execute(db, sql.moveActiveInCourt, [row.active_in_court, row.id_participant, row.event_id])
      else await execute(db, sql.setActiveInCourt, [row.active_in_court, row.id_participant])
      return { status: true }
    }
    case 'participant_score':
      return writeRows<RoundScore>(db, data, (row) => [
        sql.upsertRoundScore,
        [row.participant_id, row.event_id, row.order_round, row.final_score, row.first_score, row.second_score],
      ])
    case 'participant_score_detail':
      return writeRows<ScoreDetailEntry>(db, data, (entry) => [
        sql.upsertScoreDetail,
        [
          entry.participant_id,
          entry.event_id,
          entry.order_round,
          entry.key_label,
          entry.label_score,
          entry.value_score,
          entry.user_id,
          entry.type_score,
        ],
      ])
  }
  return { status: false }
}

export type DeleteKind = 'participant_detail' | 'participant_detail_by_event' | 'participant_score'

export interface DeleteOptions {
  order_round?: number | string | null
  detail?: boolean
}

export async function deleteByKind(
  kind: DeleteKind | string,
  id: unknown,
  options: DeleteOptions = {},
): Promise<OperationResult> {
  const db = await load()
  switch (kind) {
    case 'participant_detail':
      await execute(db, sql.deleteParticipant, [id])
      return { status: true }
    case 'participant_detail_by_event':
      await execute(db, sql.deleteEventParticipants, [id])
      return { status: true }
    case 'participant_score':
      if (!isGiven(options.order_round)) break
      await execute(db, sql.deleteRoundScore, [id, options.order_round])
      if (options.detail === true) await execute(db, sql.deleteRoundDetails, [id, options.order_round])
      return { status: true }
  }
  return { status: false }
}

// Deletes many participants by id with one batch, each id its own statement,
// with their round scores and score details by cascade. An id already gone is
// no failure; a refused one is logged and counted, and the others still go.
export async function deleteParticipantsByIds(ids: readonly string[]): Promise<OperationResult> {
  const given = ids.filter(isGiven)
  if (given.length === 0) return { status: true, failed: 0 }
  const db = await load()
  const answers = await executeBatch(
    db,
    sql.deleteParticipant,
    given.map((id) => [id]),
  )
  let failed = 0
  answers.forEach((answer, index) => {
    if (answer?.error === undefined) return
    failed += 1
    console.error('row not deleted:', given[index], answer.error)
  })
  return { status: failed < given.length, failed }
}
