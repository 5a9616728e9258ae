import { storeToRefs } from 'pinia'
import { computed, ref, watch } from 'vue'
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
  resetStopwatch,
  saveRoundScore,
  showRangking,
  startStopwatch,
  stopStopwatch,
  type ScoreDetailEntry,
} from '@/data'
import { computeRefereeScore, marksByReferee, type ScoreResult } from '@/scoring'
import { toast } from '@/kit/sonner'
import type { ShownResult } from './resultFigures'
import { firstNotSetText, mergeRoundScore, needsStoredFirst, roundScoreRow, summaryAfterSave } from './roundScore'
import { chooseScreen } from './screenChoice'

export const resultDelayMs = 2000
export const summaryDelayMs = 3000
export const rankingDelayMs = 5000
export const rankingShownMs = 10000
export const detailLoadDelayMs = 2000

// Everything a media window decides and does; the view only lays it out.
// Call from a component's setup: the watchers live as long as it.
export function useMediaWindow() {
  const store = dataMasterStore()
  const { participantScoreDetail, participantsByClassified } = storeToRefs(store)

  const mediaResult = ref<ShownResult | null>(null)
  const rankingVisible = ref(false)

  const battle = computed(() => isBattleMode(modeScoring.value))
  const onMat = computed(() => activeInCourtPersist.value ?? [])

  const roundDetails = computed(() => participantScoreDetail.value.filter((entry) => entry.order_round === orderRound.value))
  const refereeMarks = computed(() => {
    if (battle.value) return []
    const prefix = prefixStorage.value
    return marksByReferee(prefix ? roundDetails.value.filter((entry) => entry.type_score === prefix) : roundDetails.value)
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
    }),
  )

  async function saveScore(result: ScoreResult | ShownResult, participantId: string): Promise<void> {
    try {
      const key = { participant_id: participantId, event_id: id_event.value as string, order_round: orderRound.value }
      const prefix = prefixStorage.value
      const stored = needsStoredFirst(prefix) ? await readRoundScore(key) : undefined
      const row = roundScoreRow(key, prefix, result.final, stored)
      if (!row) {
        toast.error(firstNotSetText)
        return
      }
      const reply = await saveRoundScore(row)
      if (reply.status !== true) return
      store.participants = mergeRoundScore(store.participants, row, row.order_round)
      // Timers are never cancelled: each save runs its own schedule out.
      setTimeout(() => {
        mediaResult.value = result
        stopStopwatch()
        const summary = summaryAfterSave(modeScoring.value, row)
        if (summary) setTimeout(() => (mediaResult.value = summary), summaryDelayMs)
      }, resultDelayMs)
      if (showRangking.value === '10') {
        setTimeout(() => {
          rankingVisible.value = true
          setTimeout(() => (rankingVisible.value = false), rankingShownMs)
        }, rankingDelayMs)
      }
    } catch (error) {
      console.error(error)
    }
  }

  // Battle: each competitor's details, one after the other, added to the list.
  async function loadBattleDetails(): Promise<void> {
    for (const row of onMat.value) {
      if (!row.id_participant) continue
      try {
        const details: ScoreDetailEntry[] | undefined = await store.getParticipantDetailScore(row.id_participant)
        console.log(details)
        if (details && details.length > 0) store.updateParticipantScoreDetail(details)
      } catch (error) {
        console.error(error)
      }
    }
  }

  function scheduleDetailFetch(participantId: string | undefined): void {
    if (!participantId) return
    setTimeout(() => {
      store.fetchParticipantScoreDetail(participantId).catch((error: unknown) => console.error(error))
    }, detailLoadDelayMs)
  }

  watch(showRangking, (value) => {
    if (value === 'yes') rankingVisible.value = true
    else if (value === 'no') rankingVisible.value = false
  })

  watch(prefixStorage, (value) => {
    if (value === 'first' || value === 'second') mediaResult.value = null
  })

  watch(refereeMarks, (marks) => {
    const result = computeRefereeScore(marks)
    const id = onMat.value[0]?.id_participant
    if (result.final > 0 && id) void saveScore(result, id)
  })

  watch(
    () => onMat.value[0]?.id_participant,
    (id) => {
      mediaResult.value = null
      rankingVisible.value = false
      if (battle.value) void loadBattleDetails()
      else scheduleDetailFetch(id)
    },
  )

  watch(mediaFullScreen, (value) => {
    invoke('window|set_fullscreen', { value: value === true }).catch((error: unknown) => console.error(error))
  })

  watch(beginScoring, (value) => {
    resetStopwatch()
    if (value === true) startStopwatch()
  })

  // Opening: full screen and the ranking option wait for their next change.
  if (battle.value) {
    void loadBattleDetails().then(() => {
      if (beginScoring.value === true) startStopwatch()
    })
  } else {
    if (onMat.value.length > 0) scheduleDetailFetch(onMat.value[0]?.id_participant)
    if (beginScoring.value === true) startStopwatch()
  }

  return { screen, mediaResult, rankingVisible, roundDetails, refereeMarks, chosenGroup, onMat, saveScore }
}
