// Buttons that take each other's place (" START SHOW " where " STOP " stood):
// the second press of a double click, 200-300 ms after the first, would land
// on the new button and undo the first. A press within `settleMs` of the last
// one taken is refused; a desktop's double-click time is about 400 ms.
export const settleMs = 500

export type Clock = () => number

export interface PressGate {
  // True when this press may act.
  accept(): boolean
}

export function pressGate(settle: number = settleMs, now: Clock = () => performance.now()): PressGate {
  let last = Number.NEGATIVE_INFINITY
  return {
    accept() {
      const at = now()
      if (at - last < settle) return false
      last = at
      return true
    },
  }
}
