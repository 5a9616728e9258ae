import { defineStore } from 'pinia'
import { computed, ref, triggerRef, watch } from 'vue'
import { emptyEvent, listEvents, listParticipants, listScoreDetails, saveEvent } from './dataCalls'
import { participantsByClassified, participantsByClub } from './grouping'
import { listSharing } from './listSharing'
import { rowWiseJson } from './listText'
import { activeInCourtPersist, participantsKey } from './settings'
import { storedRef } from './storedRef'
import type { EventForm, EventRecord, OperationResult, ParticipantRow, ScoreDetailEntry } from './types'

const nonEmptyList = <T>(data: unknown): T[] => (Array.isArray(data) && data.length > 0 ? (data as T[]) : [])

export const dataMasterStore = defineStore('dataMaster', () => {
  const events = ref<EventRecord[]>([])
  // Thousands of rows: the list is shallow, so a change inside a row is
  // announced with participantsEdited (the grid does), and the whole list is
  // written once per change, with the classes upper-cased by the grouping
  // first; only the rows that changed are turned into text again.
  // A write that local storage refuses is counted, so a page can say so; the
  // database stays the truth.
  // Another window's write is merged with this window's own recent one (see
  // listSharing) and taken into the rows this window holds, so what holds a
  // row (the grid, a selection, an open form) keeps it.
  const participantsShareFailures = ref(0)
  const participants = storedRef<ParticipantRow[]>(participantsKey, [], {
    shallow: true,
    toText: rowWiseJson(),
    beforeWrite: () => void byClassified.value,
    onWriteError: () => (participantsShareFailures.value += 1),
    sharing: listSharing(),
  })
  // Counts this window's own loads of the list from the data source (and its
  // emptying): a view that keeps edits starts afresh on these only.
  const participantsLoads = ref(0)
  const participantScoreDetail = ref<ScoreDetailEntry[]>([])

  const byClub = computed(() => participantsByClub(participants.value))
  const byClassified = computed(() => participantsByClassified(participants.value))

  // Rows of the list were changed in place: every view of the list, the
  // groupings and the other windows take the change.
  function participantsEdited(): void {
    triggerRef(participants)
  }

  // Kept answers per participant id. Only reads that succeeded stay, so one
  // transient failure does not hide a participant's details for good.
  const keptDetails = new Map<string, Promise<ScoreDetailEntry[] | undefined>>()

  async function getEvents(): Promise<void> {
    const reply = await listEvents()
    events.value = nonEmptyList<EventRecord>(reply.data)
  }

  async function eventFormAction(form: EventForm, id?: string | null): Promise<Partial<OperationResult>> {
    return saveEvent(form, id)
  }

  async function getParticipants(eventId: string): Promise<void> {
    const reply = await listParticipants(eventId)
    participants.value = nonEmptyList<ParticipantRow>(reply.data)
    participantsLoads.value += 1
  }

  async function emptyParticipant(eventId: string): Promise<void> {
    const reply = await emptyEvent(eventId)
    if (reply.status === true) {
      participants.value = []
      participantsLoads.value += 1
    }
  }

  function updateParticipantScoreDetail(entries: ScoreDetailEntry[]): void {
    participantScoreDetail.value.push(...entries)
  }

  async function readScoreDetails(participantId: string): Promise<ScoreDetailEntry[] | undefined> {
    const reply = await listScoreDetails(participantId)
    return reply.data
  }

  function getParticipantDetailScore(participantId: string): Promise<ScoreDetailEntry[] | undefined> {
    const kept = keptDetails.get(participantId)
    if (kept) return kept
    const pending = readScoreDetails(participantId)
    keptDetails.set(participantId, pending)
    pending.catch(() => {
      if (keptDetails.get(participantId) === pending) keptDetails.delete(participantId)
    })
    return pending
  }

  // Drops one participant's kept answer, so the next call reads again.
  function forgetParticipantDetailScore(participantId: string): void {
    keptDetails.delete(participantId)
  }

  // Every participant of a call is read afresh, each time a call is written:
  // a round deleted in another window must not come back from this window's
  // kept answer, in a battle called again with the same first row too.
  // Synchronous, so it is gone before any reaction to the same change reads.
  watch(
    () => activeInCourtPersist.value,
    (rows) => {
      for (const row of rows ?? []) if (row?.id_participant) keptDetails.delete(row.id_participant)
    },
    { flush: 'sync' },
  )

  async function fetchParticipantScoreDetail(participantId: string): Promise<void> {
    participantScoreDetail.value = []
    const list = await getParticipantDetailScore(participantId)
    // The kept list itself becomes the shown one, so later appends are kept too.
    if (list) participantScoreDetail.value = list
  }

  function resetParticipantScoreDetail(): void {
    participantScoreDetail.value = []
  }

  return {
    events,
    participants,
    participantScoreDetail,
    participantsByClub: byClub,
    participantsByClassified: byClassified,
    participantsShareFailures,
    participantsLoads,
    participantsEdited,
    getEvents,
    eventFormAction,
    getParticipants,
    emptyParticipant,
    updateParticipantScoreDetail,
    getParticipantDetailScore,
    forgetParticipantDetailScore,
    fetchParticipantScoreDetail,
    resetParticipantScoreDetail,
  }
})
