import { describe, expect, it } from 'vitest'
import { reactive } from 'vue'
import { rowKey, withoutRow } from './rowIdentity'

const ana = () => ({ id: '100001', name: 'Ana' })
const budi = () => ({ id: '100002', name: 'Budi' })

describe('withoutRow', () => {
  it('removes that very record, even where others share its id and name', () => {
    const [first, second, third] = [budi(), budi(), ana()]
    const list = [first, second, third]
    const next = withoutRow(list, second)
    expect(next).toHaveLength(2)
    expect(next[0]).toBe(first)
    expect(next[1]).toBe(third)
  })

  it('a second removal of the same record changes nothing', () => {
    const [first, second, third] = [ana(), budi(), ana()]
    const once = withoutRow([first, second, third], second)
    expect(withoutRow(once, second)).toBe(once)
    // A record equal in every field but another object is another row.
    expect(withoutRow(once, budi())).toBe(once)
  })

  it('finds the record through the reactive list that the screens hold', () => {
    const raw = [ana(), budi()]
    const list = reactive(raw)
    const next = withoutRow(list, list[1]!)
    expect(next.map((record) => record.name)).toEqual(['Ana'])
    expect(withoutRow(list, raw[0]!).map((record) => record.name)).toEqual(['Budi'])
  })
})

describe('rowKey', () => {
  it('stays with its record while others come and go, and differs between equal records', () => {
    const [a, b, c] = [budi(), budi(), ana()]
    const before = [a, b, c].map(rowKey)
    expect(new Set(before).size).toBe(3)
    const list = reactive([a, b, c])
    const after = withoutRow(list, list[0]!).map(rowKey)
    expect(after).toEqual(before.slice(1))
  })
})
