// The event and its athletes written straight into the database file in one
// transaction: through the bridge, 400 rows one call each would take the
// bench's first minute.
import { sqlite } from '../../e2e/lib/databaseFile.js'

// A text as an SQL literal.
export const q = (s) => `'${String(s).replaceAll("'", "''")}'`

export function seedDatabase(db, eventId, athletes) {
  sqlite(db, `insert into event_detail (id, event_name, sport_type) values (${q(eventId)}, 'Kejuaraan', 1)`)
  sqlite(
    db,
    'begin; ' +
      athletes
        .map(
          (a) =>
            `insert into participant_detail (id_participant, event_id, participant_no, participant_name, participant_club, participant_class) values (${q(a.id_participant)}, ${q(eventId)}, ${q(a.participant_no)}, ${q(a.participant_name)}, ${q(a.participant_club)}, ${q(a.participant_class)});`,
        )
        .join(' ') +
      ' commit;',
  )
}
