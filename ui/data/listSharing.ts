import { adoptIntoRows, mergeParticipantLists } from './listMerge'
import type { ParticipantRow } from './types'

// How one window takes over the other windows' writes of the shared
// participant list. A list this window wrote is not known to the others until
// their storage events have carried it there (a few milliseconds, more under
// load): a write that arrives meanwhile may come from a copy without it, so it
// is merged with this window's list against the list both started from, and
// the merge goes back when it holds more than what arrived. Once that time has
// passed, a write that arrives was made from a copy that held this window's
// write, and is taken over as it is.

export const settleMs = 2000

export interface ReceivedList {
  value: ParticipantRow[]
  // The value holds this window's changes that the arrived text lacks.
  writeBack: boolean
}

export interface ListSharing {
  // A text now in storage: read at load, written here, or found there already.
  stored(text: string, writtenHere: boolean): void
  // Another window's text for the key; `ownText` is this window's value as text.
  received(text: string, own: ParticipantRow[], ownText: string): ReceivedList | null
}

export function listSharing(now: () => number = () => performance.now(), settle = settleMs): ListSharing {
  // The list this window and the others are known to share.
  let base: string | null = null
  // This window's last write and when it was made, while it may be unknown elsewhere.
  let pending: { text: string; at: number } | null = null

  function settleIfDue(): void {
    if (pending && now() - pending.at > settle) {
      base = pending.text
      pending = null
    }
  }

  return {
    stored(text, writtenHere) {
      settleIfDue()
      if (writtenHere) pending = { text, at: now() }
      else if (!pending) base = text
    },
    received(text, own, ownText) {
      settleIfDue()
      if (text === ownText) {
        base = text
        pending = null
        return null
      }
      const theirs = JSON.parse(text) as ParticipantRow[]
      if (!pending || base === null || !Array.isArray(theirs)) {
        base = text
        return { value: adoptIntoRows(own, Array.isArray(theirs) ? theirs : []), writeBack: false }
      }
      const merged = mergeParticipantLists(JSON.parse(base) as ParticipantRow[], own, theirs)
      base = text
      const writeBack = JSON.stringify(merged) !== text
      return { value: adoptIntoRows(own, merged), writeBack }
    },
  }
}
