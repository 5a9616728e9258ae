import QRCode, { type QRCodeToDataURLOptions } from 'qrcode'

// No version is given, so the library picks the smallest symbol that holds the text.
export const qrImageOptions: QRCodeToDataURLOptions = {
  errorCorrectionLevel: 'M',
  margin: 4,
  scale: 4,
  type: 'image/png',
  color: { dark: '#000000ff', light: '#ffffffff' },
}

// A PNG data address, or "" when the text does not fit in any QR symbol.
export async function qrImage(text: string): Promise<string> {
  try {
    return await QRCode.toDataURL(text, qrImageOptions)
  } catch (error) {
    console.error(error)
    return ''
  }
}
