import jsQR from 'jsqr'
import { PNG } from 'pngjs'
import { describe, expect, it, vi } from 'vitest'
import { qrImage } from './refereeQr'

const pixelsPerModule = 4
const quietModules = 4

function decodePng(dataUrl: string): PNG {
  expect(dataUrl.startsWith('data:image/png;base64,')).toBe(true)
  return PNG.sync.read(Buffer.from(dataUrl.slice('data:image/png;base64,'.length), 'base64'))
}

// Dark when the pixel at the centre of module (row, col) is black.
function moduleAt(png: PNG, row: number, col: number): boolean {
  const x = (col + quietModules) * pixelsPerModule + pixelsPerModule / 2
  const y = (row + quietModules) * pixelsPerModule + pixelsPerModule / 2
  const at = (y * png.width + x) * 4
  return png.data[at] === 0 && png.data[at + 1] === 0 && png.data[at + 2] === 0
}

// The format information beside the top-left finder, column 8 (bit i at rows
// 0-5, 7, 8, then the bottom seven rows); its two top bits name the level.
function levelOf(png: PNG, size: number): string {
  const rows = [0, 1, 2, 3, 4, 5, 7, 8, ...Array.from({ length: 7 }, (_, i) => size - 7 + i)]
  let bits = 0
  rows.forEach((row, i) => {
    if (moduleAt(png, row, 8)) bits |= 1 << i
  })
  return ['M', 'L', 'H', 'Q'][((bits ^ 0x5412) >> 13) & 3]!
}

// Smallest versions for byte data at level M: 14, 26, 42, 62, 84, 106 bytes for versions 1-6.
describe('qrImage', () => {
  it.each([
    ['version 1, full', 'http://abcdefg', 1],
    ['version 2, one byte over version 1', 'http://abcdefgh', 2],
    ['version 4', 'http://192.168.1.20?id=123456&name=Budi&ip=192.168.1.20%3A5001', 4],
    ['version 5, one byte over version 4', 'http://192.168.1.20?id=123456&name=Budi%20Santoso&ip=192.168.1.20%3A5001', 5],
  ])('%s: the text reads back, level M, 4 px modules, quiet zone 4', async (_, text, version) => {
    const png = decodePng(await qrImage(text))
    const size = 17 + 4 * version
    expect(png.width).toBe((size + 2 * quietModules) * pixelsPerModule)
    expect(png.height).toBe(png.width)

    const read = jsQR(new Uint8ClampedArray(png.data), png.width, png.height)
    expect(read?.data).toBe(text)
    expect(read?.version).toBe(version)
    expect(levelOf(png, size)).toBe('M')

    // White all round the symbol, black finder corner right after it.
    for (let i = 0; i < png.width; i += 1) {
      for (const [x, y] of [
        [i, 0],
        [0, i],
        [i, quietModules * pixelsPerModule - 1],
      ]) {
        expect(png.data[(y! * png.width + x!) * 4]).toBe(255)
      }
    }
    expect(moduleAt(png, 0, 0)).toBe(true)
  })

  it('a text no symbol can hold leaves the image empty', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    expect(await qrImage('x'.repeat(3000))).toBe('')
    vi.restoreAllMocks()
  })
})
