import type { OperationResult, RefereeRecord, ScoreDetailEntry } from '@/data'
import { readLiveText } from './liveMessages'

export const scoreFailureText = 'Gagal mengupdate data score'
export const mediaChannelName = 'tavrel-media-channel'

export interface ScoreReceiver {
  referees: readonly RefereeRecord[]
  eventId: string | null | undefined
  // Insert or update by key, wherever the window keeps its data.
  // `refused`: the places of the entries storage did not take.
  save(entries: ScoreDetailEntry[]): Promise<Pick<OperationResult, 'status' | 'refused'>>
  // Add to the window's list of shown entries.
  append(entries: ScoreDetailEntry[]): void
  reportFailure(): void
  log?: Pick<Console, 'error' | 'warn'>
}

export type ReceiveOutcome = 'ping' | 'unreadable' | 'ignored' | 'added' | 'refused' | 'failed'

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value)

export const refusedMarkText = 'score entries refused, the mark is not a number:'

const isMark = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value)

const isEmpty = (value: unknown) => value === undefined || value === null || value === ''

export async function receiveScoreMessage(text: string | null | undefined, receiver: ScoreReceiver): Promise<ReceiveOutcome> {
  const log = receiver.log ?? console
  const read = readLiveText(text)
  if (read.kind === 'ping') return 'ping'
  if (read.kind === 'unreadable') {
    log.error(read.error)
    return 'unreadable'
  }

  const score = isRecord(read.value) ? read.value.score : undefined
  if (!Array.isArray(score) || !isRecord(score[0])) return 'ignored'
  const sender = score[0].user_id
  if (typeof sender !== 'string' || !receiver.referees.some((referee) => referee.id === sender)) return 'ignored'

  // One message speaks for one referee: entries under any other id are not theirs to send.
  const own = score.filter((entry) => isRecord(entry) && entry.user_id === sender)
  if (own.length !== score.length)
    log.warn(
      'score entries of another referee dropped:',
      score.filter((entry) => !own.includes(entry)),
    )

  // A mark is a number; anything else is no mark to store or count.
  const marked = own.filter((entry) => isMark(entry.value_score))
  if (marked.length !== own.length)
    log.warn(
      refusedMarkText,
      own.filter((entry) => !marked.includes(entry)),
    )
  if (marked.length === 0) return 'ignored'

  const entries = marked.map((entry): ScoreDetailEntry => ({
    ...(entry as ScoreDetailEntry),
    event_id: receiver.eventId,
    type_score: isEmpty(entry.type_score) ? 'final' : (entry.type_score as string),
  }))

  let answer: Pick<OperationResult, 'status' | 'refused'>
  try {
    answer = await receiver.save(entries)
  } catch (error) {
    log.error(error)
    return 'failed'
  }
  const round = entries[0].order_round as unknown
  if (answer?.status === true && !isEmpty(round) && Number(round) !== 0) {
    // Only what storage holds is shown and counted.
    const refused = new Set(Array.isArray(answer.refused) ? answer.refused : [])
    const stored = entries.filter((_, index) => !refused.has(index))
    if (stored.length > 0) receiver.append(stored)
    return 'added'
  }
  receiver.reportFailure()
  return 'refused'
}

export interface FailureChannel {
  // Posts the failure text once; the channel is closed after it.
  post(): void
  close(): void
}

type ChannelConstructor = new (name: string) => Pick<BroadcastChannel, 'postMessage' | 'close'>

export function openFailureChannel(
  Channel: ChannelConstructor | undefined = globalThis.BroadcastChannel as ChannelConstructor | undefined,
): FailureChannel {
  let channel = Channel ? new Channel(mediaChannelName) : null
  const close = () => {
    channel?.close()
    channel = null
  }
  return {
    post() {
      channel?.postMessage(scoreFailureText)
      close()
    },
    close,
  }
}
