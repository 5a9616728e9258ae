// Reads and writes of the app's database file (or any SQLite file) through the sqlite3 command line.
import { join } from 'node:path'
import { execFileSync } from 'node:child_process'

export const databaseOf = (home) => join(home.env.XDG_DATA_HOME, 'tavrel', 'tavrel.db')

export function sqlite(db, sql, { json = false } = {}) {
  // The timeout makes the test's reads and writes wait for the host's lock instead of failing on it.
  const args = ['-cmd', '.timeout 5000', ...(json ? ['-json'] : []), db, sql]
  return execFileSync('sqlite3', args, { encoding: 'utf8' }).trim()
}
