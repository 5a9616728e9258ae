import { describe, expect, it } from 'vitest'
import { nextCallStamp } from './callStampText'

describe('nextCallStamp', () => {
  it.each([
    ['no stamp yet', '', 5000, '5000:u'],
    ['an earlier stamp', '4000:a', 5000, '5000:u'],
    ['a stamp of the same moment', '5000:a', 5000, '5001:u'],
    ['the clock set back an hour', '3600000:a', 1000, '3600001:u'],
    ['a stamp that is no number', 'x:a', 5000, '5000:u'],
  ])('%s', (_what, previous, now, expected) => {
    expect(nextCallStamp(previous, now, 'u')).toBe(expected)
  })
})
