export {
  buildScoreMessage,
  buildStartMessage,
  pingText,
  readLiveText,
  startMessageRow,
  textChangeGate,
  type LiveText,
  type StartOptions,
} from './liveMessages'
export {
  mediaChannelName,
  openFailureChannel,
  receiveScoreMessage,
  scoreFailureText,
  type FailureChannel,
  type ReceiveOutcome,
  type ScoreReceiver,
} from './receiveScore'
export { markKey, newestPerKey } from './markList'
export { battleView, type BattleSideView, type BattleView } from './battleSides'
export { Badge } from '@/kit/badge'
export { default as MediaParticipantStart } from './MediaParticipantStart.vue'
export { default as OnePoomsaeStart } from './OnePoomsaeStart.vue'
export { default as FreeStylePoomsaeStar } from './FreeStylePoomsaeStar.vue'
export { default as PoomsaeContainValue } from './PoomsaeContainValue.vue'
export { default as MediaHeader } from './MediaHeader.vue'
export { default as MediaFooter } from './MediaFooter.vue'
export { default as MediaTimer } from './MediaTimer.vue'
export { default as BattlePoomsaeStart } from './BattlePoomsaeStart.vue'
export { default as PoomsaePill } from './PoomsaePill.vue'
