export interface ScoreMode {
  typeScore: string
  label: string
}

export const scoreModes: readonly ScoreMode[] = [
  { typeScore: 'tkd-poomsae-single', label: 'Taekwondo One Poomsea' },
  { typeScore: 'tkd-poomsae-two', label: 'Taekwondo Two Poomsea' },
  { typeScore: 'tkd-poomsae-battle', label: 'Taekwondo Battle One Poomsea' },
  { typeScore: 'tkd-poomsae-battle-two', label: 'Taekwondo Battle Two Poomsea' },
  { typeScore: 'tkd-poomsae-freestyle', label: 'Taekwondo Poomsea Free Style' },
]

export function isBattleMode(typeScore: string | null | undefined): boolean {
  return (typeScore ?? '').includes('tkd-poomsae-battle')
}

export const poomsaeNames: readonly string[] = [
  'Taegeuk (1) Il Jang',
  'Taegeuk (2) Ee Jang',
  'Taegeuk (3) Sam Jang',
  'Taegeuk (4) Sa Jang',
  'Taegeuk (5) Oh Jang',
  'Taegeuk (6) Yuk Jang',
  'Taegeuk (7) Chil Jang',
  'Taegeuk (8) Pal Jang',
  'Koryo',
  'Keumgang',
  'Taebaek',
  'Pyongwon',
  'Sipjin',
  'Jitae',
  'Chonkwon',
  'Hansu',
  'Ilyeo',
  'Freestyle',
]

export const appVersion: string = __APP_VERSION__
export const relayPortSuffix = ':5001'

// The product's web page, opened by the footer menu's " Check Update ".
export const productPageUrl = 'https://tavrel.id/'

// The companion service listens on the loopback host, port 80.
export const companionBase = 'http://127.0.0.1'
export const eventApiBase = companionBase + '/api/event'
export const participantApiBase = companionBase + '/api/participant'
export const liveAddress = companionBase + '/live'
export const hostAddressRoute = companionBase + '/api/get-ip'
