// Records as the database and the companion service hand them over.

export interface EventRecord {
  id: string
  event_name: string
  date_start?: string | null
  date_end?: string | null
  sport_type?: number | null
  key_event?: string | null
}

export interface EventForm {
  event_name: string
  sport_type?: number | null
  date_start?: string | null
  date_end?: string | null
  [field: string]: unknown
}

export interface RoundScore {
  participant_id: string
  event_id: string
  order_round: number
  final_score?: number | null
  first_score?: number | null
  second_score?: number | null
}

export interface ParticipantRow {
  id_participant?: string
  event_id?: string
  participant_no?: string | number | null
  participant_name?: string | null
  participant_club?: string | null
  participant_class?: string | null
  active_in_court?: number | null
  scores?: RoundScore[]
  [field: string]: unknown
}

export interface ScoreDetailEntry {
  participant_id: string
  event_id?: string | null
  order_round: number
  key_label: string
  user_id: string
  type_score?: string | null
  label_score?: string | null
  value_score?: number | null
  [field: string]: unknown
}

export interface ClassGroup {
  group: string
  participants: ParticipantRow[]
}

// `failed` and `refused` are only present on list writes: how many rows the
// database did not store, and their places in the list given.
export interface OperationResult {
  status: boolean
  failed?: number
  refused?: number[]
}

export interface ReadResult<T> {
  status: boolean
  data: T[]
}

export interface RefereeRecord {
  id: string
  name: string
}
