import { clsx, type ClassValue } from 'clsx'
import { twMerge } from 'tailwind-merge'

export type { ClassValue }

/**
 * Joins class values (texts, lists, `{ class: condition }` objects) and drops
 * every utility that a later one of the same group overrides, so the last
 * argument — the caller's `class` — wins.
 */
export function mergeClasses(...inputs: ClassValue[]): string {
  return twMerge(clsx(inputs))
}
