// Fixed-decimal text from a double's exact binary value: the nearest decimal
// with the given number of fraction digits, a tie going away from zero.
// Worked in whole numbers (BigInt), so no intermediate rounding can move a
// value across a half.

const bits = new DataView(new ArrayBuffer(8))

// value = (-1)^negative × mantissa × 2^exponent, exactly.
function decompose(value: number): { negative: boolean; mantissa: bigint; exponent: number } {
  bits.setFloat64(0, value)
  const raw = bits.getBigUint64(0)
  const negative = raw >> 63n === 1n
  const biased = Number((raw >> 52n) & 0x7ffn)
  const fraction = raw & 0xfffffffffffffn
  if (biased === 0) return { negative, mantissa: fraction, exponent: -1074 }
  return { negative, mantissa: fraction | (1n << 52n), exponent: biased - 1075 }
}

export function toFixedExact(value: number, digits: number): string {
  if (!Number.isFinite(value)) return String(value)
  const { negative, mantissa, exponent } = decompose(value)
  const scaled = mantissa * 10n ** BigInt(digits)
  let units: bigint
  if (exponent >= 0) {
    units = scaled << BigInt(exponent)
  } else {
    const divisor = 1n << BigInt(-exponent)
    units = scaled / divisor
    if (2n * (scaled % divisor) >= divisor) units += 1n
  }
  let text = units.toString().padStart(digits + 1, '0')
  if (digits > 0) text = text.slice(0, -digits) + '.' + text.slice(-digits)
  // A value that rounds to zero is plain zero, without a sign.
  return negative && units !== 0n ? '-' + text : text
}

// A mark or result as it may arrive: a number, a numeric text, or nothing.
export function markNumber(value: unknown): number | undefined {
  if (typeof value === 'number') return Number.isFinite(value) ? value : undefined
  if (typeof value === 'string' && value.trim() !== '') {
    const parsed = Number(value)
    return Number.isFinite(parsed) ? parsed : undefined
  }
  return undefined
}

function shown(value: unknown, digits: number): string {
  const number = markNumber(value)
  return number === undefined || number === 0 ? '-' : toFixedExact(number, digits)
}

export function formatMark(value: unknown): string {
  return shown(value, 2)
}

export function formatResult(value: unknown): string {
  return shown(value, 3)
}

// The stored form of a result: its three-decimal text read back.
export function round3(value: number): number {
  return Number(toFixedExact(value, 3))
}
