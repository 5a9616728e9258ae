import { describe, expect, it } from 'vitest'
import { singleFlight } from './singleFlight'

function gate() {
  let open!: () => void
  const opened = new Promise<void>((resolve) => (open = resolve))
  return { opened, open }
}

describe('singleFlight', () => {
  it('runs once while busy, again once done, and clears busy after a failure', async () => {
    const started: number[] = []
    let current = gate()
    const { busy, run } = singleFlight(async (n: number) => {
      started.push(n)
      await current.opened
      if (n === 3) throw new Error('refused')
    })
    const first = run(1)
    expect(busy.value).toBe(true)
    await run(2)
    expect(started).toEqual([1])
    current.open()
    await first
    expect(busy.value).toBe(false)
    current = gate()
    const third = run(3)
    current.open()
    await expect(third).rejects.toThrow('refused')
    expect(busy.value).toBe(false)
    expect(started).toEqual([1, 3])
  })
})
