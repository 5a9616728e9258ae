// The name panel's colour by mediaTheme: a 35-degree gradient solid to 30%,
// fading out over the muted panel; other themes keep the plain panel.
const gradients: Record<string, string> = {
  green: 'bg-linear-35 from-green-400 from-30% to-transparent dark:from-green-900',
  blue: 'bg-linear-35 from-blue-400 from-30% to-transparent dark:from-blue-900',
  red: 'bg-linear-35 from-red-400 from-30% to-transparent dark:from-red-800',
}

export function panelGradientClass(mediaTheme: string | null | undefined): string {
  return gradients[mediaTheme ?? ''] ?? ''
}
