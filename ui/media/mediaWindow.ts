import { storeToRefs } from 'pinia'
import { computed, onScopeDispose, ref, toRaw, watch } from 'vue'
import {
  activeInCourtPersist,
  beginScoring,
  classifiedChoice,
  dataMasterStore,
  id_event,
  invoke,
  isBattleMode,
  mediaFullScreen,
  modeScoring,
  orderRound,
  prefixStorage,
  readRoundScore,
  refereeList,
  resetStopwatch,
  saveRoundScore,
  saveScoreDetails,
  showRangking,
  startStopwatch,
  stopStopwatch,
  type ScoreDetailEntry,
} from '@/data'
import { battleView, openFailureChannel, receiveScoreMessage, textChangeGate } from '@/boards'
import { computeRefereeScore, marksByReferee, type ScoreResult } from '@/scoring'
import { toast } from '@/kit/sonner'
import { callDetails, callKey, callSettled, markedParticipants, marksFor, matCall, type MatCall } from './matCall'
import type { ShownResult } from './resultFigures'
import { firstNotSetText, mergeRoundScore, needsStoredFirst, roundScoreRow, summaryAfterSave } from './roundScore'
import { chooseScreen } from './screenChoice'

export const resultDelayMs = 2000
export const summaryDelayMs = 3000
export const rankingDelayMs = 5000
export const rankingShownMs = 10000
export const detailLoadDelayMs = 2000

// What a pending step was started under: the call (bumped whenever the
// on-mat rows are written or any part of the call changes) and the
// performance (bumped by every start of the show).
interface Stamp {
  call: number
  performance: number
  key: string
}

// Everything a media window decides and does; the view only lays it out.
// Call from a component's setup: the watchers live as long as it.
export function useMediaWindow(dataWs: () => string | null | undefined = () => null) {
  const store = dataMasterStore()
  const { participantScoreDetail, participantsByClassified } = storeToRefs(store)

  const mediaResult = ref<ShownResult | null>(null)
  // The operator's "yes", and the periods the "10" option sets after a save.
  const rankingChosen = ref(false)
  const rankingTimed = ref(false)
  const rankingVisible = computed(() => rankingChosen.value || rankingTimed.value)

  const battle = computed(() => isBattleMode(modeScoring.value))
  const onMat = computed(() => activeInCourtPersist.value ?? [])

  const readCall = (): MatCall =>
    matCall({
      activeInCourtPersist: activeInCourtPersist.value,
      prefixStorage: prefixStorage.value,
      orderRound: orderRound.value,
      modeScoring: modeScoring.value,
    })
  const call = computed(readCall)
  const settled = computed(() => callSettled(call.value))

  let callEpoch = 0
  let performanceEpoch = 0
  const stamp = (): Stamp => ({ call: callEpoch, performance: performanceEpoch, key: callKey(readCall()) })
  // Settings are read afresh, so a change not yet seen by a watcher counts too.
  const sameCall = (s: Stamp) => s.call === callEpoch && s.key === callKey(readCall())
  const samePerformance = (s: Stamp) => sameCall(s) && s.performance === performanceEpoch
  // A step due at a clock reading; it does nothing once its performance is over.
  const at = (s: Stamp, due: number, step: () => void) =>
    setTimeout(
      () => {
        if (samePerformance(s)) step()
      },
      Math.max(0, due - performance.now()),
    )

  const roundDetails = computed(() => callDetails(call.value, participantScoreDetail.value))
  const refereeMarks = computed(() => {
    if (battle.value) return []
    const id = call.value.ids[0]
    return id ? marksByReferee(marksFor(call.value, id, participantScoreDetail.value)) : []
  })
  const chosenGroup = computed(() => participantsByClassified.value.find((group) => group.group === classifiedChoice.value))

  const screen = computed(() =>
    chooseScreen({
      onMatCount: onMat.value.length,
      beginScoring: beginScoring.value === true,
      hasChosenGroup: chosenGroup.value !== undefined,
      rankingVisible: rankingVisible.value,
      resultFinal: mediaResult.value?.final,
      battle: battle.value,
      callSettled: settled.value,
    }),
  )

  // `issuedAt`: when the final was worked out; the result is due 2 s after it.
  // `performed`: false when the marks came from storage, not from a referee:
  // the round is stored again, but no performance is on, so nothing of the
  // screen or the running time follows.
  async function saveScore(
    result: ScoreResult | ShownResult,
    participantId: string,
    issuedAt: number = performance.now(),
    performed = true,
  ): Promise<void> {
    const s = stamp()
    // The row is keyed by the call the marks were sent for, whatever comes meanwhile.
    const current = readCall()
    try {
      const key = { participant_id: participantId, event_id: id_event.value as string, order_round: current.orderRound }
      const stored = needsStoredFirst(current.prefix) ? await readRoundScore(key) : undefined
      const row = roundScoreRow(key, current.prefix, result.final, stored)
      if (!row) {
        toast.error(firstNotSetText)
        return
      }
      const reply = await saveRoundScore(row)
      if (reply.status !== true) return
      store.participants = mergeRoundScore(store.participants, row, row.order_round)
      if (!performed) return
      // Within one performance timers run out and every save runs its own
      // schedule; a step whose call or performance is over does nothing.
      at(s, issuedAt + resultDelayMs, () => {
        mediaResult.value = result
        stopStopwatch()
        const summary = summaryAfterSave(current.mode, row)
        if (summary) at(s, issuedAt + resultDelayMs + summaryDelayMs, () => (mediaResult.value = summary))
      })
      if (showRangking.value === '10') {
        at(s, issuedAt + rankingDelayMs, () => {
          rankingTimed.value = true
          at(s, issuedAt + rankingDelayMs + rankingShownMs, () => (rankingTimed.value = false))
        })
      }
    } catch (error) {
      console.error(error)
    }
  }

  // A round score is worked out and stored only when a participant's marks
  // change: a referee's message, or a read of that participant's details.
  function marksChanged(participantIds: readonly string[], changedAt: number, performed: boolean): void {
    const current = readCall()
    if (!callSettled(current)) return
    const details = participantScoreDetail.value
    if (isBattleMode(current.mode)) {
      if (onMat.value.length < 2) return
      const view = battleView(
        onMat.value,
        callDetails(current, details),
        current.prefix,
        refereeList.value.map((referee) => referee.id),
      )
      for (const side of [view.left, view.right]) {
        const id = side.row?.id_participant
        if (id && participantIds.includes(id) && side.toSave) void saveScore(side.toSave, id, changedAt, performed)
      }
      return
    }
    const id = current.ids[0]
    if (!id || !participantIds.includes(id)) return
    const result = computeRefereeScore(marksByReferee(marksFor(current, id, details)))
    if (result.final > 0) void saveScore(result, id, changedAt, performed)
  }

  // Score messages reach the window's list whatever screen shows, while the
  // show runs; the live board only draws them.
  const changed = textChangeGate(dataWs())
  const channel = openFailureChannel()
  onScopeDispose(() => channel.close())
  watch(dataWs, (text) => {
    if (!changed(text)) return
    if (beginScoring.value !== true || onMat.value.length === 0) return
    const arrivedAt = performance.now()
    void receiveScoreMessage(text, {
      referees: refereeList.value,
      eventId: id_event.value,
      save: saveScoreDetails,
      append: (entries: ScoreDetailEntry[]) => {
        store.updateParticipantScoreDetail(entries)
        marksChanged(markedParticipants(readCall(), entries, battle.value), arrivedAt, true)
      },
      reportFailure: () => channel.post(),
    })
  })

  // Battle: each competitor's details, one after the other, added to the list.
  async function loadBattleDetails(s: Stamp): Promise<void> {
    for (const row of onMat.value) {
      const id = row.id_participant
      if (!id) continue
      try {
        const details: ScoreDetailEntry[] | undefined = await store.getParticipantDetailScore(id)
        console.log(details)
        if (!sameCall(s)) return
        if (details && details.length > 0) {
          store.updateParticipantScoreDetail(details)
          marksChanged([id], performance.now(), false)
        }
      } catch (error) {
        console.error(error)
      }
    }
  }

  // The list is not emptied while the read is out: marks a referee sends
  // meanwhile are worked out with those sent before, and stay in the list
  // the read's answer becomes.
  function scheduleDetailFetch(s: Stamp, participantId: string | undefined): void {
    if (!participantId) return
    setTimeout(() => {
      if (!sameCall(s)) return
      store
        .getParticipantDetailScore(participantId)
        .then((list) => {
          if (!sameCall(s) || !list) return
          const missing = toRaw(store.participantScoreDetail).filter((entry) => !list.includes(entry))
          if (missing.length > 0) list.push(...missing)
          // The kept list itself becomes the shown one, so later appends are kept too.
          store.participantScoreDetail = list
          marksChanged([participantId], performance.now(), false)
        })
        .catch((error: unknown) => console.error(error))
    }, detailLoadDelayMs)
  }

  // Every write of the rows is a call, even of the same rows again: the
  // list starts empty and holds what storage has for them now.
  function loadCallDetails(): Promise<void> {
    const s = stamp()
    if (battle.value) return loadBattleDetails(s)
    if (onMat.value.length > 0) scheduleDetailFetch(s, onMat.value[0]?.id_participant)
    return Promise.resolve()
  }

  // Synchronous, so that a step firing right after a change already sees it.
  // A write of the rows is a new call even when it leaves the key as it was.
  watch(
    [() => callKey(readCall()), activeInCourtPersist],
    () => {
      callEpoch += 1
      rankingTimed.value = false
    },
    { flush: 'sync' },
  )
  watch(
    beginScoring,
    (value) => {
      if (value === true) performanceEpoch += 1
    },
    { flush: 'sync' },
  )

  watch(showRangking, (value) => {
    if (value === 'yes') rankingChosen.value = true
    else if (value === 'no') rankingChosen.value = rankingTimed.value = false
  })

  watch(prefixStorage, (value) => {
    if (value === 'first' || value === 'second') mediaResult.value = null
  })

  watch(activeInCourtPersist, (rows, before) => {
    if (rows?.[0]?.id_participant !== before?.[0]?.id_participant) {
      mediaResult.value = null
      rankingChosen.value = false
    }
    store.resetParticipantScoreDetail()
    void loadCallDetails()
  })

  watch(mediaFullScreen, (value) => {
    invoke('window|set_fullscreen', { value: value === true }).catch((error: unknown) => console.error(error))
  })

  watch(beginScoring, (value) => {
    resetStopwatch()
    if (value === true) {
      // A new performance: the previous one's result leaves the screen.
      mediaResult.value = null
      rankingTimed.value = false
      startStopwatch()
    }
  })

  // Opening: full screen and the ranking option wait for their next change.
  if (battle.value) {
    void loadCallDetails().then(() => {
      if (beginScoring.value === true) startStopwatch()
    })
  } else {
    void loadCallDetails()
    if (beginScoring.value === true) startStopwatch()
  }

  return { screen, mediaResult, rankingVisible, roundDetails, refereeMarks, chosenGroup, onMat, saveScore }
}
