// Fixed decimals as toFixed gives them: the nearest decimal to the exact
// double value, halves away from zero. Nothing for a missing value.
export function fixedText(value: number | null | undefined, digits: number): string {
  if (value === null || value === undefined || !Number.isFinite(Number(value))) return ''
  return Number(value).toFixed(digits)
}
