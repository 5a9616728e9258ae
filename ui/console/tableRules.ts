import { isBattleMode, type ParticipantRow, type RoundScore } from '@/data'
import type { Poomsae } from './matRules'
import { fixedText } from './numberText'

export type ButtonVariant = 'default' | 'secondary' | 'ghost' | 'outline' | 'destructive' | 'link'

export interface PlayButtonLook {
  variant: ButtonVariant
  icon: 'replay' | 'play'
  label: 'Replay' | 'Play'
}

// Replay marks the poomsae the row is on the mat for; a one-poomsae call (10) counts for both.
export function playButtonLook(code: unknown, prefix: Poomsae | null | undefined): PlayButtonLook {
  const current = code === 10 || (code === 11 && prefix === 'first') || (code === 12 && prefix === 'second')
  return current ? { variant: 'secondary', icon: 'replay', label: 'Replay' } : { variant: 'ghost', icon: 'play', label: 'Play' }
}

export function playTitle(prefix: Poomsae | null | undefined): string {
  return ' Peserta Ini Di ' + 'Mainkan' + '? ' + (prefix ? prefix.toUpperCase() : '')
}

export function playText(name: string | null | undefined): string {
  return (name ?? '') + ' akan di ' + 'mainkan' + ' pada pertandingan ini, apakah anda yakin? '
}

export function byRound(scores: readonly RoundScore[] | null | undefined): RoundScore[] {
  return [...(scores ?? [])].sort((a, b) => Number(a.order_round) - Number(b.order_round))
}

export function roundLine(score: RoundScore): string {
  return `${score.order_round} - ${fixedText(score.final_score, 3)}`
}

export function deleteTitle(score: RoundScore): string {
  return ' Hapus Nilai Ini? ROUND: ' + score.order_round + ' - SCORE: ' + fixedText(score.final_score, 3)
}

export function detailTitle(row: ParticipantRow): string {
  return String(row.participant_no ?? '') + ' - ' + String(row.participant_name ?? '')
}

// "1st SCORE" / "2nd SCORE" lines show only for a value that is there and not 0.
export function shownPartScore(value: number | null | undefined): string | null {
  return value === null || value === undefined || Number(value) === 0 ? null : fixedText(value, 3)
}

export type RowTone = 'blue' | 'red' | 'muted' | 'plain'

// Blue and red follow the first two ticked ids in every mode; stripes only outside battles.
export function rowTone(id: string | undefined, index: number, selection: readonly string[], mode: string): RowTone {
  if (id !== undefined && selection[0] === id) return 'blue'
  if (id !== undefined && selection[1] === id) return 'red'
  return !isBattleMode(mode) && index % 2 === 0 ? 'muted' : 'plain'
}

export interface BattleButtons {
  begin: boolean
  beginSecond: boolean
  clear: boolean
}

export function battleButtons(selection: readonly string[], mode: string): BattleButtons {
  const pair = selection.length === 2
  return { begin: pair, beginSecond: pair && mode === 'tkd-poomsae-battle-two', clear: selection.length > 0 }
}

// The first begin button plays the first poomsae only in a two-poomsae battle.
export function firstBattlePrefix(mode: string): Poomsae | null {
  return mode === 'tkd-poomsae-battle-two' ? 'first' : null
}

export interface PlayColumn {
  shown: boolean
  prefixes: (Poomsae | null)[]
}

export function playColumn(mode: string): PlayColumn {
  if (isBattleMode(mode)) return { shown: false, prefixes: [] }
  return { shown: true, prefixes: mode === 'tkd-poomsae-two' ? ['first', 'second'] : [null] }
}
