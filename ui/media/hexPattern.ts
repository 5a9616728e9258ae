// Outlined hexagons in rows across a 1216 by 726 field, as one path.
export const hexWidth = 1216
export const hexHeight = 726

export function hexFieldPath(radius = 38): string {
  const w = Math.sqrt(3) * radius
  const rowStep = 1.5 * radius
  const parts: string[] = []
  for (let row = 0, y = 0; y <= hexHeight + radius; row++, y = row * rowStep) {
    const shift = row % 2 === 0 ? 0 : w / 2
    for (let x = shift; x <= hexWidth + w; x += w) {
      const corners = Array.from({ length: 6 }, (_, i) => {
        const angle = (Math.PI / 3) * i - Math.PI / 2
        return `${(x + radius * Math.cos(angle)).toFixed(1)} ${(y + radius * Math.sin(angle)).toFixed(1)}`
      })
      parts.push(`M${corners.join('L')}Z`)
    }
  }
  return parts.join('')
}
