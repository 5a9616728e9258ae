import {
  activeInCourtPersist,
  battleSelection,
  beginScoring,
  dataMasterStore,
  modeScoring,
  orderRound,
  poomsaeName,
  prefixStorage,
  deleteRoundScore as removeRoundScore,
  matCallStamp,
  nextCallStamp,
  setActiveInCourt,
  uuidV4,
  type ParticipantRow,
} from '@/data'
import { buildStartMessage } from '@/boards'
import { toast } from '@/kit/sonner'
import type { SendWs, SocketStatus } from '@/shell/liveConnection'
import { callFor, plainRow, toggledSelection, withCodes, withoutRound, type Poomsae } from './matRules'

export interface Notifier {
  success(text: string): void
  info(text: string): void
  error(text: string): void
}

const toasts: Notifier = {
  success: (text) => toast.success(text),
  info: (text) => toast.info(text),
  error: (text) => toast.error(text),
}

export interface CallContext {
  // Read when the announcement is due, after the store call has answered.
  statusWs: () => SocketStatus
  sendWs: SendWs
  notify?: Notifier
}

// The whole list at once, through the store's patch (which also persists it).
function patchParticipants(list: ParticipantRow[]): void {
  dataMasterStore().$patch((state) => {
    state.participants = list
  })
}

// True only when the start message went out. The status a button was handed
// can be stale (a closing connection unmounts the buttons while a store call
// waits), so the send's own answer, the connection's state at that moment, decides.
function announce(rows: ParticipantRow[], prefix: Poomsae | null, context: CallContext): boolean {
  if (context.statusWs() !== 'OPEN') return false
  const text = buildStartMessage(rows, {
    typeScore: modeScoring.value,
    poomsaeName: poomsaeName.value,
    orderRound: orderRound.value,
    scoreType: prefix,
  })
  // Never held for a later open: a late start message would call an old participant.
  if (!context.sendWs(text, false)) return false
  ;(context.notify ?? toasts).success('Peserta berhasil dimunculkan')
  return true
}

// Every call is a new one for every window, the same rows called again too;
// the time orders calls, the random part tells two of one moment apart.
function stampCall(): void {
  matCallStamp.value = nextCallStamp(matCallStamp.value, Date.now(), uuidV4())
}

// Puts one participant on the mat. A request that fails rejects, with
// whatever was written before it left in place.
export async function playParticipant(participant: ParticipantRow, prefix: Poomsae | null, context: CallContext): Promise<void> {
  const notify = context.notify ?? toasts
  const call = callFor(prefix)
  prefixStorage.value = call.prefix
  beginScoring.value = false
  const row = { ...plainRow(participant), active_in_court: call.code }
  const reply = await setActiveInCourt(row, row.event_id)
  if (reply?.status !== true) {
    notify.error('Gagal Di Simpan')
    return
  }
  activeInCourtPersist.value = [row]
  stampCall()
  const store = dataMasterStore()
  patchParticipants(withCodes(store.participants, row.id_participant ? [row.id_participant] : [], call.code))
  if (!announce([row], call.prefix, context)) {
    activeInCourtPersist.value = []
    notify.info('Peserta berhasil dihentikan')
  }
}

// Puts the ticked participants on the mat together, in ticking order.
export async function beginBattle(prefix: Poomsae | null, context: CallContext): Promise<void> {
  const store = dataMasterStore()
  const rows = battleSelection.value
    .map((id) => store.participants.find((row) => row.id_participant === id))
    .filter((row): row is ParticipantRow => row !== undefined)
  const call = callFor(prefix)
  prefixStorage.value = call.prefix
  for (const row of rows) row.active_in_court = call.code
  // The first write clears the event's other codes; its answers are not looked at.
  for (const [index, row] of rows.entries()) {
    await setActiveInCourt(row, index === 0 ? row.event_id : undefined)
  }
  const called = rows.map(plainRow)
  activeInCourtPersist.value = called
  stampCall()
  beginScoring.value = false
  const ids = called.map((row) => row.id_participant).filter((id): id is string => id !== undefined)
  patchParticipants(withCodes(store.participants, ids, call.code))
  announce(called, call.prefix, context)
}

// Deletes one round score with its details; true when storage did.
export async function deleteRoundScore(participant: ParticipantRow, round: number): Promise<boolean> {
  const id = participant.id_participant
  if (id === undefined) return false
  const reply = await removeRoundScore(id, round)
  if (reply?.status !== true) return false
  const store = dataMasterStore()
  // The kept answer still holds the deleted round's details.
  store.forgetParticipantDetailScore(id)
  if (Array.isArray(participant.scores)) patchParticipants(withoutRound(store.participants, id, round))
  return true
}

export function toggleBattleSelection(id: string, ticked: boolean): void {
  battleSelection.value = toggledSelection(battleSelection.value, id, ticked)
}
