import { test } from 'node:test'
import assert from 'node:assert/strict'
import { existsSync } from 'node:fs'
import { startXvfb, startHost, waitForApp, waitFor, makeHome } from '../lib/harness.js'
import { databaseOf, sqlite } from '../lib/databaseFile.js'

async function startOnce(display, home) {
  const host = await startHost({ display, home })
  try {
    await waitForApp(host.driver)
    await waitFor(() => host.driver.executeScript('return !!document.querySelector("[data-status-ws]")'), {
      what: 'the main view',
    })
    return await host.driver.executeScript('return localStorage.getItem("useDirectDB")')
  } finally {
    await host.stop()
  }
}

test('the first start creates the database and its schema, a second start changes nothing', async () => {
  const xvfb = await startXvfb()
  const home = makeHome()
  try {
    const db = databaseOf(home)
    assert.equal(existsSync(db), false)
    assert.equal(await startOnce(xvfb.display, home), 'true')
    assert.ok(existsSync(db))
    const schema = sqlite(db, 'select type, name, tbl_name from sqlite_master order by rowid')
    assert.deepEqual(schema.split('\n'), [
      'table|event_detail|event_detail',
      'index|sqlite_autoindex_event_detail_1|event_detail',
      'table|participant_detail|participant_detail',
      'index|sqlite_autoindex_participant_detail_1|participant_detail',
      'index|idx_id_participant|participant_detail',
      'table|participant_score|participant_score',
      'index|sqlite_autoindex_participant_score_1|participant_score',
      'index|idx_participant_score|participant_score',
      'table|participant_score_detail|participant_score_detail',
      'index|sqlite_autoindex_participant_score_detail_1|participant_score_detail',
      'index|idx_participant_score_detail|participant_score_detail',
    ])
    sqlite(db, "insert into event_detail (id, event_name, sport_type) values ('e1', 'Kejuaraan', 1)")
    const before = sqlite(db, 'select sql from sqlite_master order by rowid')

    assert.equal(await startOnce(xvfb.display, home), 'true')
    assert.equal(sqlite(db, 'select sql from sqlite_master order by rowid'), before)
    assert.equal(sqlite(db, 'select id, event_name from event_detail'), 'e1|Kejuaraan')
  } finally {
    home.remove()
    await xvfb.stop()
  }
})
