import { storeToRefs } from 'pinia'
import { computed, onScopeDispose, ref, shallowRef, toRaw, watch } from 'vue'
import {
  beginScoring,
  classifiedChoice,
  dataMasterStore,
  id_event,
  invoke,
  isBattleMode,
  mediaFullScreen,
  modeScoring,
  refereeList,
  resetStopwatch,
  saveScoreDetails,
  showRangking,
  startStopwatch,
  stopStopwatch,
  type ScoreDetailEntry,
  activeInCourtPersist,
} from '@/data'
import { newestPerKey, openFailureChannel, receiveScoreMessage, textChangeGate } from '@/boards'
import { marksByReferee } from '@/scoring'
import { toast } from '@/kit/sonner'
import { useCallStamp, type CallScope } from './callStamp'
import { callDetails, callSettled, marksFor } from './matCall'
import { callPerformanceIds, countMarks, openCall, shownMarks, withSave, type Performance } from './performance'
import { usePerformanceRecord } from './performanceRecord'
import type { ShownResult } from './resultFigures'
import { firstNotSetText, mergeRoundScore, summaryAfterSave } from './roundScore'
import { saveQueue, saverCalls, storePerformance } from './roundSaver'
import { chooseScreen } from './screenChoice'

export const resultDelayMs = 2000
export const summaryDelayMs = 3000
export const rankingDelayMs = 5000
export const rankingShownMs = 10000
export const detailLoadDelayMs = 2000

// Everything a media window decides and does; the view only lays it out.
// Read top to bottom, it is the life of one performance: the call opens it,
// the referees' stored marks count for it, its round score is stored once all
// have sent, its result follows, and the next call ends it.
// Call from a component's setup: the watchers live as long as it.
export function useMediaWindow(dataWs: () => string | null | undefined = () => null) {
  const store = dataMasterStore()
  const { participantScoreDetail, participantsByClassified } = storeToRefs(store)
  const record = usePerformanceRecord()
  const enqueue = saveQueue()
  const refereeIds = () => (refereeList.value ?? []).map((referee) => referee.id)

  const mediaResult = ref<ShownResult | null>(null)
  // The operator's "yes", and the periods the "10" option sets after a save.
  const rankingChosen = ref(false)
  const rankingTimed = ref(false)
  const rankingVisible = computed(() => rankingChosen.value || rankingTimed.value)
  const battle = computed(() => isBattleMode(modeScoring.value))
  const onMat = computed(() => activeInCourtPersist.value ?? [])

  // 1. The call. Each new one (a new stamp from the console, or any change of
  // the rows' participants and codes, the poomsae, round or mode) drops what
  // the last one showed, opens its performances and reads their stored marks.
  const scope = shallowRef<CallScope | null>(null)
  let detailsLoaded: Promise<void> = Promise.resolve()
  // The stored round scores each call has taken up, by performance and time.
  const followed = new WeakMap<CallScope, Set<string>>()
  const currentScope = useCallStamp((next, previous) => {
    const before = scope.value
    scope.value = next
    // The result goes with a new call, another participant or a poomsae called;
    // the poomsae set back to none keeps it.
    const otherParticipant = previous !== null && previous.ids[0] !== next.call.ids[0]
    if (
      !before ||
      before.stamp !== next.stamp ||
      otherParticipant ||
      (next.call.prefix !== null && previous?.prefix !== next.call.prefix)
    ) {
      mediaResult.value = null
      rankingTimed.value = false
    }
    if (otherParticipant) rankingChosen.value = false
    // A call half written opens nothing: its settings mix two calls.
    if (callSettled(next.call))
      record.update((list) => openCall(list, next.stamp, next.call, battle.value, String(id_event.value ?? '')))
    for (const id of next.call.ids) if (id) store.forgetParticipantDetailScore(id)
    store.resetParticipantScoreDetail()
    detailsLoaded = loadCallDetails(next)
    followSaves(next)
  })

  const callPerformances = computed((): Performance[] => {
    const s = scope.value
    if (!s) return []
    const ids = callPerformanceIds(s.stamp, s.call, battle.value)
    return record.list.value.filter((p) => ids.includes(p.id))
  })

  // What storage holds for the call's participants now, every round, with the
  // marks that arrived while it was read (never a kept answer from before).
  // In a battle at once, else 2 s after the call.
  function loadCallDetails(s: CallScope): Promise<void> {
    const ids = s.call.ids.filter((id) => id !== '')
    if (ids.length === 0) return Promise.resolve()
    const read = async () => {
      const before = new Set(toRaw(store.participantScoreDetail))
      const stored: ScoreDetailEntry[] = []
      for (const id of ids) stored.push(...(await saverCalls.readDetails(id)))
      if (!s.alive()) return
      const arrived = toRaw(store.participantScoreDetail).filter((entry) => !before.has(entry))
      store.participantScoreDetail = newestPerKey([...stored, ...arrived])
    }
    if (isBattleMode(s.call.mode)) return read().catch((error: unknown) => console.error(error))
    return new Promise((done) =>
      s.at(Date.now() + detailLoadDelayMs, () => {
        read()
          .catch((error: unknown) => console.error(error))
          .finally(done)
      }),
    )
  }

  // 2. The marks. Every score message is stored, whatever the screen and
  // whether the show runs; what storage took counts for the performance it
  // belongs to, the one on the mat or one called before.
  const changed = textChangeGate(dataWs())
  const channel = openFailureChannel()
  onScopeDispose(() => channel.close())
  watch(dataWs, (text) => {
    if (!changed(text)) return
    void receiveScoreMessage(text, {
      referees: refereeList.value ?? [],
      eventId: id_event.value,
      save: saveScoreDetails,
      append: (entries: ScoreDetailEntry[]) => {
        store.updateParticipantScoreDetail(entries)
        marksStored(entries)
      },
      reportFailure: () => channel.post(),
    })
  })

  function marksStored(entries: readonly ScoreDetailEntry[]): void {
    let marked: string[] = []
    record.update((list) => {
      const counted = countMarks(list, entries)
      marked = counted.marked
      return counted.list
    })
    for (const id of marked) scoreRound(id)
  }

  // 3. The round score: once every registered referee has sent for the
  // performance, worked out from its stored marks and stored, again at every
  // later mark (a correction). One save at a time.
  function scoreRound(performanceId: string): void {
    enqueue(async () => {
      const performance = record.list.value.find((p) => p.id === performanceId)
      if (!performance) return
      const mode = modeScoring.value
      const ranking = showRangking.value === '10'
      const outcome = await storePerformance(performance, refereeIds())
      if (outcome.kind === 'first-missing') toast.error(firstNotSetText)
      if (outcome.kind !== 'stored') return
      store.participants = mergeRoundScore(store.participants, outcome.row, outcome.row.order_round)
      const save = { at: Date.now(), result: outcome.result, summary: summaryAfterSave(mode, outcome.row), ranking }
      record.update((list) => withSave(list, performanceId, save))
    }).catch((error: unknown) => console.error(error))
  }

  // 4. The result: 2 s after each stored round score of the call on the mat,
  // whichever window stored it, the running time stops and (outside battles)
  // the result shows; a second poomsae's summary 3 s later; with "10" the
  // ranking from 5 s to 15 s. A window opened late catches up at once.
  function followSaves(s: CallScope): void {
    const seen = followed.get(s) ?? new Set<string>()
    followed.set(s, seen)
    const ids = callPerformanceIds(s.stamp, s.call, isBattleMode(s.call.mode))
    for (const performance of record.list.value) {
      const save = performance.save
      if (!save || !ids.includes(performance.id)) continue
      const key = `${performance.id} ${save.at}`
      if (seen.has(key)) continue
      seen.add(key)
      const shows = !isBattleMode(s.call.mode) && performance.id === ids[0]
      s.at(save.at + resultDelayMs, () => {
        stopStopwatch()
        if (shows) mediaResult.value = save.result
      })
      if (shows && save.summary) {
        const summary = save.summary
        s.at(save.at + resultDelayMs + summaryDelayMs, () => (mediaResult.value = summary))
      }
      if (save.ranking) {
        s.at(save.at + rankingDelayMs, () => (rankingTimed.value = true))
        // The period's end ends a ranking chosen with "yes" before it too.
        s.at(save.at + rankingDelayMs + rankingShownMs, () => {
          rankingTimed.value = false
          rankingChosen.value = false
        })
      }
    }
  }
  watch(record.list, () => followSaves(currentScope()), { flush: 'sync' })

  // 5. What shows: the screen, and on the live board the marks of the call's
  // performances (a referee's mark once that referee has sent for it).
  const roundDetails = computed(() => {
    const s = scope.value
    if (!s) return []
    return newestPerKey(shownMarks(callPerformances.value, callDetails(s.call, participantScoreDetail.value)))
  })
  const refereeMarks = computed(() => {
    const s = scope.value
    const id = s?.call.ids[0]
    if (battle.value || !s || !id) return []
    return marksByReferee(marksFor(s.call, id, roundDetails.value))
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
      callSettled: scope.value ? callSettled(scope.value.call) : true,
    }),
  )

  watch(showRangking, (value) => {
    if (value === 'yes') rankingChosen.value = true
    else if (value === 'no') rankingChosen.value = rankingTimed.value = false
  })

  watch(mediaFullScreen, (value) => {
    invoke('window|set_fullscreen', { value: value === true }).catch((error: unknown) => console.error(error))
  })

  // The show stopped and started again goes on with the same performance: a
  // result already up stays, with the running time stopped.
  watch(beginScoring, (value) => {
    resetStopwatch()
    if (value === true && mediaResult.value === null) startStopwatch()
  })

  // Opening: full screen and the ranking option wait for their next change.
  if (battle.value) {
    void detailsLoaded.then(() => {
      if (beginScoring.value === true && mediaResult.value === null) startStopwatch()
    })
  } else if (beginScoring.value === true) {
    startStopwatch()
  }

  return { screen, mediaResult, rankingVisible, roundDetails, refereeMarks, chosenGroup, onMat }
}
