import type { StyleValue } from 'vue'

// A size the host gives wins; without one (or an empty one) the board
// follows the window width, stepping at 48rem and 64rem.

export interface Sized {
  class: string
  style: StyleValue
}

export const defaultTextSize = 'text-[1rem] md:text-[2rem] lg:text-[3rem]'
export const defaultCircleSize = 'size-[2.5rem] md:size-[3.75rem] lg:size-[5rem]'

export function textSize(value: string | undefined): Sized {
  if (value === undefined || value === '') return { class: defaultTextSize, style: {} }
  return { class: '', style: { fontSize: value } }
}

export function boxSize(value: string | undefined): Sized {
  if (value === undefined || value === '') return { class: defaultCircleSize, style: {} }
  return { class: '', style: { width: value, height: value } }
}

// The whole number in front of "rem" in a font size, 1 when there is none.
export function remScale(fontSize: string | undefined): number {
  const match = /^\s*(\d+)rem\s*$/.exec(fontSize ?? '')
  return match ? Number(match[1]) : 1
}

const panelThemes: Record<string, string> = {
  green: 'bg-linear-35 from-green-400 dark:from-green-900 from-30% to-transparent',
  blue: 'bg-linear-35 from-blue-400 dark:from-blue-900 from-30% to-transparent',
  red: 'bg-linear-35 from-red-400 dark:from-red-800 from-30% to-transparent',
}

// "dark" (the setting's default), "none" or anything unknown: a plain panel.
export function panelTheme(mediaTheme: string | null | undefined): string {
  return panelThemes[mediaTheme ?? ''] ?? ''
}
