// The JSON text of a long list of rows, each row's own text kept between calls
// and made again only when one of the row's values changed (compared by
// identity) or a key came or went. A list of flat records (a row's round
// scores) is compared entry by entry, its values too, so a row keeps its text
// all day once scored; a row holding anything deeper is made again each time,
// as a change inside it would not show. The answer is always what
// JSON.stringify gives for the list.

interface Kept {
  keys: string[]
  values: unknown[]
  // For each value that is a list of flat records: each record's keys and values.
  inner: (Shallow[] | undefined)[]
  text: string
}

interface Shallow {
  entry: object
  keys: string[]
  values: unknown[]
}

const flat = (value: unknown): boolean =>
  value === null || typeof value !== 'object' || (Array.isArray(value) && value.length === 0)

// The entries of a list of flat records, or undefined when the value is anything else.
function shallowEntries(value: unknown): Shallow[] | undefined {
  if (!Array.isArray(value)) return undefined
  const entries: Shallow[] = []
  for (const entry of value) {
    if (entry === null || typeof entry !== 'object' || Array.isArray(entry)) return undefined
    const keys = Object.keys(entry)
    const values = keys.map((key) => (entry as Record<string, unknown>)[key])
    if (!values.every(flat)) return undefined
    entries.push({ entry, keys, values })
  }
  return entries
}

const sameList = (a: readonly unknown[], b: readonly unknown[]) => a.length === b.length && a.every((x, i) => x === b[i])

function sameEntries(kept: Shallow[], value: unknown): boolean {
  if (!Array.isArray(value) || value.length !== kept.length) return false
  return kept.every((k, i) => {
    const entry = value[i] as Record<string, unknown>
    if (entry !== k.entry) return false
    const keys = Object.keys(entry)
    return (
      sameList(keys, k.keys) &&
      sameList(
        keys.map((key) => entry[key]),
        k.values,
      )
    )
  })
}

function unchanged(kept: Kept, keys: string[], values: unknown[]): boolean {
  if (kept.keys.length !== keys.length) return false
  for (let i = 0; i < keys.length; i++) {
    if (kept.keys[i] !== keys[i] || kept.values[i] !== values[i]) return false
    const inner = kept.inner[i]
    if (inner ? !sameEntries(inner, values[i]) : !flat(values[i])) return false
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
      const inner = values.map((value) => (flat(value) ? undefined : shallowEntries(value)))
      if (values.every((value, k) => flat(value) || inner[k])) kept.set(row, { keys, values, inner, text })
      else kept.delete(row)
      parts[i] = text
    }
    return '[' + parts.join(',') + ']'
  }
}
