import { describe, expect, it } from 'vitest'
import { drawRefereeId, drawUniqueRefereeId, maxRedraws, refereeAddresses } from './referees'

// Hands out the given fractions in turn, then keeps repeating the last one.
function seeded(values: number[]): () => number {
  let at = 0
  return () => values[Math.min(at++, values.length - 1)]!
}

// Fractions that draw exactly the digits of an id ("1234567890": "1" is 0, "0" is 9).
const drawing = (id: string) => [...id].map((digit) => ('1234567890'.indexOf(digit) + 0.5) / 10)

describe('drawRefereeId', () => {
  it.each([
    ['lowest fractions', [0, 0, 0, 0, 0, 0], '111111'],
    ['highest fractions', [0.9999, 0.9999, 0.9999, 0.9999, 0.9999, 0.9999], '000000'],
    ['a leading zero stays', [0.95, 0.05, 0.15, 0.25, 0.35, 0.45], '012345'],
    ['a source answering 1 still draws a digit', [1, 1, 1, 1, 1, 1], '000000'],
  ])('%s', (_, values, id) => {
    expect(drawRefereeId(seeded(values))).toBe(id)
  })

  it('draws six digits from the ordinary source', () => {
    for (let i = 0; i < 50; i += 1) expect(drawRefereeId()).toMatch(/^[0-9]{6}$/)
  })
})

describe('drawUniqueRefereeId', () => {
  const list = [
    { id: '123456', name: 'A' },
    { id: '012345', name: 'B' },
  ]

  it.each([
    ['no collision', ['654321'], '654321'],
    ['one collision', ['123456', '654321'], '654321'],
    ['collisions with both listed ids', ['012345', '123456', '012345', '777777'], '777777'],
  ])('%s', (_, ids, expected) => {
    const source = seeded(ids.flatMap(drawing))
    expect(drawUniqueRefereeId(list, source)).toBe(expected)
  })

  it('a source that always collides still ends, with the next free id', () => {
    let calls = 0
    const always = () => {
      calls += 1
      return drawing('123456')[(calls - 1) % 6]!
    }
    const taken = [...list, { id: '123457', name: 'C' }]
    expect(drawUniqueRefereeId(taken, always)).toBe('123458')
    expect(calls).toBe((maxRedraws + 1) * 6)
  })

  it('counting up wraps from 999999 to 000000', () => {
    const full = [{ id: '999999', name: 'A' }]
    expect(drawUniqueRefereeId(full, () => drawing('9')[0]!)).toBe('000000')
  })
})

describe('refereeAddresses', () => {
  it.each([
    [
      'plain name',
      { id: '123456', name: 'Budi' },
      'id=123456&name=Budi&ip=10.0.0.5:5001',
      'id=123456&ip=10.0.0.5:5001&name=Budi',
    ],
    [
      'two words',
      { id: '012345', name: 'Ani Sari' },
      'id=012345&name=Ani%20Sari&ip=10.0.0.5:5001',
      'id=012345&ip=10.0.0.5:5001&name=Ani%20Sari',
    ],
    [
      'delimiters that mean nothing in a value stay',
      { id: '000001', name: "O'Neil (2), a.b-c_d~e!*:@/$" },
      "id=000001&name=O'Neil%20(2),%20a.b-c_d~e!*:@/$&ip=10.0.0.5:5001",
      "id=000001&ip=10.0.0.5:5001&name=O'Neil%20(2),%20a.b-c_d~e!*:@/$",
    ],
    [
      'what a value cannot hold is encoded',
      { id: '000002', name: 'a&b#c+d%e?f=g;h' },
      'id=000002&name=a%26b%23c%2Bd%25e%3Ff%3Dg%3Bh&ip=10.0.0.5:5001',
      'id=000002&ip=10.0.0.5:5001&name=a%26b%23c%2Bd%25e%3Ff%3Dg%3Bh',
    ],
  ])('%s', (_, referee, qrQuery, textQuery) => {
    const { qr, text } = refereeAddresses('10.0.0.5', referee)
    expect(qr).toBe('http://10.0.0.5?' + qrQuery)
    expect(text).toBe('http://10.0.0.5?' + textQuery)
  })

  // A device reading the address with a standard parser gets every value back unchanged.
  it.each(['A&ip=6.6.6.6:1', 'Dewi #2', 'Rudi+Andi', 'Ñoño 100%', 'a=b?c/d', 'Juri 審判 🥋', '  two  blanks ', '%41%'])(
    'name %j cannot cut or redirect the address',
    (name) => {
      for (const address of Object.values(refereeAddresses('192.168.1.20', { id: '000123', name }))) {
        expect(address).toContain('ip=192.168.1.20:5001')
        const url = new URL(address)
        expect(url.host).toBe('192.168.1.20')
        expect(url.pathname).toBe('/')
        expect(url.hash).toBe('')
        expect([...url.searchParams.keys()].sort()).toEqual(['id', 'ip', 'name'])
        expect(url.searchParams.get('id')).toBe('000123')
        expect(url.searchParams.get('name')).toBe(name)
        expect(url.searchParams.get('ip')).toBe('192.168.1.20:5001')
        // Plain percent-decoding of the raw value, as a hand-written parser does it.
        const raw = address.split('name=')[1]!.split('&')[0]!
        expect(decodeURIComponent(raw)).toBe(name)
      }
    },
  )

  it('a lone surrogate stands as the replacement character', () => {
    const { text } = refereeAddresses('10.0.0.5', { id: '000003', name: 'a\uD800b' })
    expect(new URL(text).searchParams.get('name')).toBe('a\uFFFDb')
  })
})
