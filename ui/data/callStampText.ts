// The text of a call stamp: the time of the call and a random part. Windows
// order two calls of the same participant by that time, so a new stamp never
// reads earlier than the one it follows, even when the clock was set back
// meanwhile (a window would take the new call for a late copy of the old one).
export function nextCallStamp(previous: string | null | undefined, now: number, unique: string): string {
  const before = Number.parseInt(previous ?? '', 10)
  const time = Number.isFinite(before) && before >= now ? before + 1 : now
  return `${time}:${unique}`
}
