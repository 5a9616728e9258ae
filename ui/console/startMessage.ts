import type { ParticipantRow } from '@/data'

export interface StartConfig {
  typeScore: string
  poomsaeName: string
  orderRound: number
  scoreType?: 'first' | 'second'
}

// Compact JSON, members in the order the receivers expect; no scoreType member without a poomsae.
export function startMessageText(participants: readonly ParticipantRow[], config: StartConfig): string {
  const { typeScore, poomsaeName, orderRound, scoreType } = config
  const shaped = scoreType ? { typeScore, poomsaeName, orderRound, scoreType } : { typeScore, poomsaeName, orderRound }
  return JSON.stringify({ participants, config: shaped })
}
