// Rules of the participant grid's cells, free of the grid component.

// What a cell shows and what its editor starts with.
export function cellDisplayText(value: unknown): string {
  return value === null || value === undefined ? '' : String(value)
}

// A confirmed editor counts as an edit when its text differs from the cell's
// value; a cell without a value counts even when confirmed empty.
export function countsAsEdit(previous: unknown, text: string): boolean {
  if (previous === null || previous === undefined) return true
  return text !== String(previous)
}

export function readsAsNumber(value: unknown): boolean {
  if (typeof value === 'number') return Number.isFinite(value)
  if (typeof value !== 'string' || value.trim() === '') return false
  return Number.isFinite(Number(value))
}

// Numeric order when the column reads as numbers (values that do not come
// after those that do), else text order.
export function compareSortValues(a: unknown, b: unknown, numeric: boolean): number {
  if (numeric) {
    const left = readsAsNumber(a) ? Number(a) : Number.NaN
    const right = readsAsNumber(b) ? Number(b) : Number.NaN
    if (Number.isNaN(left) || Number.isNaN(right)) return Number(Number.isNaN(left)) - Number(Number.isNaN(right))
    return left - right
  }
  return cellDisplayText(a).localeCompare(cellDisplayText(b))
}
