// The JSON text of a long list of rows, each row's own text kept between calls
// and made again only when one of the row's values changed (compared by
// identity) or a key came or went. A row that holds a non-empty list or a
// record is made again each time: a change deep inside would not show in that
// comparison. The answer is always what JSON.stringify gives for the list.

interface Kept {
  keys: string[]
  values: unknown[]
  text: string
}

const flat = (value: unknown): boolean =>
  value === null || typeof value !== 'object' || (Array.isArray(value) && value.length === 0)

function unchanged(kept: Kept, keys: string[], values: unknown[]): boolean {
  if (kept.keys.length !== keys.length) return false
  for (let i = 0; i < keys.length; i++) {
    if (kept.keys[i] !== keys[i] || kept.values[i] !== values[i] || !flat(values[i])) return false
  }
  return true
}

export function rowWiseJson(): (rows: readonly unknown[]) => string {
  const kept = new WeakMap<object, Kept>()
  return (rows) => {
    const parts: string[] = new Array<string>(rows.length)
    for (let i = 0; i < rows.length; i++) {
      const row = rows[i]
      if (row === null || typeof row !== 'object' || Array.isArray(row)) {
        parts[i] = JSON.stringify(row) ?? 'null'
        continue
      }
      const keys = Object.keys(row)
      const values = keys.map((key) => (row as Record<string, unknown>)[key])
      const before = kept.get(row)
      if (before && unchanged(before, keys, values)) {
        parts[i] = before.text
        continue
      }
      const text = JSON.stringify(row)
      if (values.every(flat)) kept.set(row, { keys, values, text })
      else kept.delete(row)
      parts[i] = text
    }
    return '[' + parts.join(',') + ']'
  }
}
