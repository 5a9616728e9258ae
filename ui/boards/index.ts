export { buildScoreMessage, buildStartMessage, pingText, readLiveText, startMessageRow, textChangeGate, type LiveText, type StartOptions } from './liveMessages'
export {
  mediaChannelName,
  openFailureChannel,
  receiveScoreMessage,
  scoreFailureText,
  type FailureChannel,
  type ReceiveOutcome,
  type ScoreReceiver,
} from './receiveScore'
