import { toRaw } from 'vue'

// Rows are acted on by the object they show, never by their position: after a
// removal another row moves into that position, and a press meant for the
// removed row (the second of a double click) would act on it. Ids cannot stand
// in: nothing keeps referee ids unique.

const keys = new WeakMap<object, number>()
let lastKey = 0

// A key for a list row that stays with its object while other rows come and go.
export function rowKey(row: object): number {
  const raw = toRaw(row)
  let key = keys.get(raw)
  if (key === undefined) {
    lastKey += 1
    key = lastKey
    keys.set(raw, key)
  }
  return key
}

// The list without that very row; the same list when the row is no longer in it.
export function withoutRow<T extends object>(list: readonly T[], row: T): readonly T[] {
  const raw = toRaw(row)
  const at = list.findIndex((entry) => toRaw(entry) === raw)
  if (at < 0) return list
  return [...list.slice(0, at), ...list.slice(at + 1)]
}
