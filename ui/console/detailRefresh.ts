import { watch, type Ref, type WatchSource } from 'vue'
import type { ParticipantRow, ScoreDetailEntry } from '@/data'
import { newestPerKey, readStoredDetails, type StoredDetailsReader } from './storedDetails'

// The part of the data store that loads the shown score details.
export interface DetailLoader {
  participants: ParticipantRow[]
  // The shown list, the board's appends included.
  readonly participantScoreDetail: readonly ScoreDetailEntry[]
  getParticipants(eventId: string): Promise<void>
  resetParticipantScoreDetail(): void
  getParticipantDetailScore(participantId: string): Promise<ScoreDetailEntry[] | undefined>
  updateParticipantScoreDetail(entries: ScoreDetailEntry[]): void
  fetchParticipantScoreDetail(participantId: string): Promise<void>
}

const listOf = (rows: unknown): ParticipantRow[] => (Array.isArray(rows) ? (rows as ParticipantRow[]) : [])

// Whose details a relay text asks for: null when the text says nothing ("ping"
// or not JSON), else the start message's participants or the rows on the mat.
export function refreshTarget(
  dataWs: string | null,
  onMat: readonly ParticipantRow[] | null | undefined,
): ParticipantRow[] | null {
  const rows = listOf(onMat)
  if (dataWs === null) return rows
  if (dataWs === 'ping') return null
  let parsed: unknown
  try {
    parsed = JSON.parse(dataWs)
  } catch (error) {
    console.error(error)
    return null
  }
  const named = parsed !== null && typeof parsed === 'object' ? (parsed as { participants?: unknown }).participants : undefined
  return Array.isArray(named) && named.length > 0 ? (named as ParticipantRow[]) : rows
}

export interface RefreshOptions {
  // Where the rows of a battle are read from: storage as it is now.
  readStored?: StoredDetailsReader
  // False once a later refresh has begun: this one then leaves the list to it.
  isCurrent?: () => boolean
}

// The list becomes what storage holds for the rows plus whatever the board
// appended while the reads were waiting, one mark per key, the newest. So the
// marks of every message stay, a correction replaces the mark it corrects, and
// nothing is lost to an answer kept from before (marks stored while the page
// was away included).
async function rebuildFromStorage(store: DetailLoader, rows: readonly ParticipantRow[], options: RefreshOptions): Promise<void> {
  const readStored = options.readStored ?? readStoredDetails
  const before = new Set(store.participantScoreDetail)
  const stored: ScoreDetailEntry[] = []
  for (const row of rows) {
    if (!row?.id_participant) continue
    stored.push(...(await readStored(row.id_participant)))
  }
  if (options.isCurrent && !options.isCurrent()) return
  const arrived = store.participantScoreDetail.filter((entry) => !before.has(entry))
  store.resetParticipantScoreDetail()
  store.updateParticipantScoreDetail(newestPerKey([...stored, ...arrived]))
}

export async function loadDetailsOf(
  store: DetailLoader,
  rows: readonly ParticipantRow[],
  options: RefreshOptions = {},
): Promise<void> {
  if (rows.length === 0) return
  if (rows.some((row) => row?.id_participant)) await rebuildFromStorage(store, rows, options)
  else store.resetParticipantScoreDetail()
}

export async function refreshScoreDetails(
  store: DetailLoader,
  dataWs: string | null,
  onMat: readonly ParticipantRow[] | null | undefined,
  options: RefreshOptions = {},
): Promise<void> {
  const rows = refreshTarget(dataWs, onMat)
  if (rows) await loadDetailsOf(store, rows, options)
}

export interface EntryOptions {
  eventId: string | null | undefined
  onMat: readonly ParticipantRow[] | null | undefined
  // Replaces the location without a new history entry.
  replaceLocation?: (hash: string) => void
  readStored?: StoredDetailsReader
}

export async function loadConsoleOnEntry(store: DetailLoader, options: EntryOptions): Promise<void> {
  const replaceLocation = options.replaceLocation ?? ((hash: string) => window.location.replace(hash))
  if (options.eventId) {
    // Not waited for: the details below do not depend on it.
    store.getParticipants(options.eventId).catch((error: unknown) => console.error(error))
  } else if (store.participants.length === 0) {
    replaceLocation('#/event')
  }
  await loadDetailsOf(store, listOf(options.onMat), { readStored: options.readStored })
}

// Runs a refresh on every new rows-on-the-mat value and on every new relay text.
export function watchScoreDetails(
  store: DetailLoader,
  dataWs: WatchSource<string | null>,
  onMat: Ref<ParticipantRow[]>,
  readStored: StoredDetailsReader = readStoredDetails,
): () => void {
  const current = typeof dataWs === 'function' ? dataWs : () => dataWs.value
  // Only refreshes that load something count as later ones: a "ping" leaves a
  // waiting refresh its say.
  let latest = 0
  const run = () => {
    const rows = refreshTarget(current(), onMat.value)
    if (!rows) return
    const ticket = ++latest
    loadDetailsOf(store, rows, { readStored, isCurrent: () => ticket === latest }).catch((error: unknown) => console.error(error))
  }
  const stops = [watch(onMat, run), watch(dataWs, run)]
  return () => stops.forEach((stop) => stop())
}
