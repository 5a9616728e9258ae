import { markNumber, toFixedExact } from '@/scoring'

// Fixed decimals by the one precision rule; nothing for a missing value.
export function fixedText(value: unknown, digits: number): string {
  const number = markNumber(value)
  return number === undefined ? '' : toFixedExact(number, digits)
}
