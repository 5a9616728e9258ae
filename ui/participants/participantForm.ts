import type { ParticipantRow } from '@/data'

const text = (value: unknown): string => (value === null || value === undefined ? '' : String(value))

// The form's state when its sheet opens: for a new participant, or copied from a row.
export function participantFormState(participant: ParticipantRow | undefined, eventId: string): ParticipantRow {
  if (!participant) {
    return {
      event_id: eventId,
      participant_no: '',
      participant_name: '',
      participant_club: '',
      participant_class: '',
      scores: [],
    }
  }
  return {
    id_participant: participant.id_participant,
    event_id: participant.event_id,
    participant_no: text(participant.participant_no),
    participant_name: text(participant.participant_name),
    participant_club: text(participant.participant_club),
    participant_class: text(participant.participant_class),
    scores: Array.isArray(participant.scores) ? [...participant.scores] : [],
  }
}

// What "Simpan" writes for one edited cell: the row without its on-the-mat code and scores.
export function editedEntry(row: ParticipantRow): ParticipantRow {
  return {
    id_participant: row.id_participant,
    event_id: row.event_id,
    participant_no: row.participant_no,
    participant_name: row.participant_name,
    participant_club: row.participant_club,
    participant_class: row.participant_class,
  }
}

// One line of the delete confirmation.
export function deleteLine(row: ParticipantRow): string {
  return `No ${text(row.participant_no)} ${text(row.participant_name)}`
}
