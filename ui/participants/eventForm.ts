import type { EventRecord } from '@/data'

// The settings card's form, and the summary cards of the event page.

export interface EventFormState {
  id: string
  event_name: string
  sport_type: number
}

export const emptyEventForm = (): EventFormState => ({ id: '', event_name: '', sport_type: 1 })

// A stored event fills the form; what it lacks falls back (a missing sport type reads 0).
export function formFromEvent(event: Partial<EventRecord>): EventFormState {
  return {
    id: event.id ?? '',
    event_name: event.event_name ?? '',
    sport_type: typeof event.sport_type === 'number' ? event.sport_type : 0,
  }
}

export type SummaryKey = 'participants' | 'clubs' | 'classes' | 'scores'

export interface SummaryCard {
  key: SummaryKey
  title: string
  link: string
  // The class-group panel after the card's link is followed.
  sideBarOpen: boolean
}

export const summaryCards: readonly SummaryCard[] = [
  { key: 'participants', title: 'Peserta', link: '#/participants', sideBarOpen: false },
  { key: 'clubs', title: 'Tim', link: '#/participants', sideBarOpen: false },
  { key: 'classes', title: 'Group', link: '#/participants', sideBarOpen: false },
  { key: 'scores', title: 'Penilaian', link: '#/score', sideBarOpen: true },
]
