import { relayPortSuffix, type RefereeRecord } from '@/data'

export type RandomSource = () => number

export const refereeIdAlphabet = '1234567890'
export const refereeIdLength = 6

// Each character drawn uniformly from the ten digits; a leading "0" is possible.
export function drawRefereeId(random: RandomSource = Math.random): string {
  let id = ''
  for (let i = 0; i < refereeIdLength; i += 1) {
    const index = Math.min(refereeIdAlphabet.length - 1, Math.floor(random() * refereeIdAlphabet.length))
    id += refereeIdAlphabet[index]
  }
  return id
}

// Redraws bound the work; a source that keeps colliding past them still gets
// a free id, the first one counting up from its last draw.
export const maxRedraws = 1000

// Two referees with one id could never complete a round, so a drawn id that
// is already listed is drawn again.
export function drawUniqueRefereeId(list: readonly RefereeRecord[], random: RandomSource = Math.random): string {
  const taken = new Set(list.map((referee) => referee.id))
  let id = drawRefereeId(random)
  for (let redraw = 0; taken.has(id) && redraw < maxRedraws; redraw += 1) id = drawRefereeId(random)
  const space = 10 ** refereeIdLength
  for (let step = 0; taken.has(id) && step < space; step += 1) {
    id = String((Number(id) + 1) % space).padStart(refereeIdLength, '0')
  }
  return id
}

export interface RefereeAddresses {
  // What the QR image carries.
  qr: string
  // The text line under the image: the same query in another order.
  text: string
}

// What a query value can hold as it stands: the unreserved characters and the
// delimiters that mean nothing inside a value. Everything else ("&", "#", "+",
// "%", "?", "=", ";", blanks, non-ASCII ...) is percent-encoded as UTF-8, so a
// name can neither cut the address nor replace the relay address, while an
// ordinary address ("192.168.1.20:5001") stands exactly as devices expect it.
const rawInQueryValue = /[A-Za-z0-9\-._~!$'()*,/:@]/

export function queryValue(text: string): string {
  let out = ''
  for (const char of text) {
    if (rawInQueryValue.test(char)) out += char
    // A lone surrogate has no UTF-8 form: it stands as the replacement character.
    else out += /^[\uD800-\uDFFF]$/.test(char) ? '%EF%BF%BD' : encodeURIComponent(char)
  }
  return out
}

export function refereeAddresses(localIp: string, referee: RefereeRecord): RefereeAddresses {
  const id = queryValue(referee.id)
  const name = queryValue(referee.name)
  const relay = queryValue(localIp + relayPortSuffix)
  const base = 'http://' + localIp
  return {
    qr: `${base}?id=${id}&name=${name}&ip=${relay}`,
    text: `${base}?id=${id}&ip=${relay}&name=${name}`,
  }
}
