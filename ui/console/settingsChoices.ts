export interface Choice {
  value: string
  text: string
}

export const rankingChoices: readonly Choice[] = [
  { value: 'no', text: 'Tidak' },
  { value: 'yes', text: 'Iya' },
  { value: '10', text: 'Setelah Penilaiain' },
]

export const backgroundChoices: readonly Choice[] = [
  { value: 'dark', text: 'Gelap' },
  { value: 'light', text: 'Terang' },
]

export const mediaThemeChoices: readonly Choice[] = [
  { value: 'none', text: 'None' },
  { value: 'green', text: 'Hijau' },
  { value: 'blue', text: 'Biru' },
  { value: 'red', text: 'Merah' },
]

// The round field hands over what was typed; only whole numbers from 1 are kept.
export function acceptedRound(value: unknown): number | null {
  return typeof value === 'number' && Number.isInteger(value) && value >= 1 ? value : null
}
