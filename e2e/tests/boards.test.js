import { test } from 'node:test'
import assert from 'node:assert/strict'
import { startXvfb, startHost, waitForApp, waitFor, inPage, relayClient, switchToWindowWhere } from '../lib/harness.js'
import { databaseOf, sqlite } from '../lib/databaseFile.js'

const eventId = 'e0000000-0000-4000-8000-000000000001'
const participantId = 'p0000000-0000-4000-8000-000000000001'
const referee = { id: '123456', name: 'Budi' }

const rows = (db, sql) => {
  const text = sqlite(db, sql, { json: true })
  return text ? JSON.parse(text) : []
}

const call = (driver, cmd, args = {}) => inPage(driver, 'return await window.__TAVREL_INTERNALS__.invoke(a[0], a[1])', cmd, args)

// One referee device's marks for the participant on the mat.
const scoreMessage = (user_id, marks) =>
  JSON.stringify({
    score: Object.entries(marks).map(([key_label, value_score]) => ({
      participant_id: participantId,
      order_round: 1,
      key_label,
      label_score: key_label,
      value_score,
      user_id,
      event_id: 'sent-by-the-device',
    })),
  })

test('a media window stores and shows the marks a referee device sends over the relay', async () => {
  const xvfb = await startXvfb()
  let host
  let device
  try {
    host = await startHost({ display: xvfb.display })
    const { driver } = host
    await waitForApp(driver)
    await waitFor(() => driver.executeScript('return localStorage.getItem("useDirectDB") === "true"'), {
      what: 'the database open',
    })

    const db = databaseOf(host.home)
    sqlite(db, `insert into event_detail (id, event_name, sport_type) values ('${eventId}', 'Open', 1)`)
    sqlite(
      db,
      `insert into participant_detail (id_participant, event_id, participant_no, participant_name, participant_club, participant_class, active_in_court)
       values ('${participantId}', '${eventId}', '7', 'Ayu', 'Garuda', 'JUNIOR', 10)`,
    )

    // The operator's choices, as the console leaves them in the shared settings.
    const onMat = [
      {
        id_participant: participantId,
        event_id: eventId,
        participant_no: '7',
        participant_name: 'Ayu',
        participant_club: 'Garuda',
        participant_class: 'JUNIOR',
        active_in_court: 10,
        scores: [],
      },
    ]
    await inPage(
      driver,
      `localStorage.setItem('id_event', a[0]);
       localStorage.setItem('refereeList', JSON.stringify([a[1]]));
       localStorage.setItem('activeInCourtPersist', JSON.stringify(a[2]));
       localStorage.setItem('modeScoring', 'tkd-poomsae-single');
       localStorage.setItem('orderRound', '1');
       localStorage.setItem('beginScoring', 'true');`,
      eventId,
      referee,
      onMat,
    )

    const label = `tab-${Date.now()}`
    await call(driver, 'webview|create_webview_window', { options: { label, url: '/#/media', title: 'Media' } })
    await switchToWindowWhere(driver, async () => (await call(driver, 'window|title')) === 'Media', 10000)
    await waitFor(() => driver.executeScript('return !!document.querySelector("[data-board=live]")'), {
      timeout: 15000,
      what: 'the live board',
    })

    device = await relayClient()
    const marks = scoreMessage(referee.id, { accuracy_score: 3.2, sp_score: 1.5, sr_score: 0, ee_score: 1.75 })
    // Resend until the media window is listening; equal texts count once, so a
    // "ping" goes between.
    await waitFor(
      () => {
        device.send('ping')
        device.send(marks)
        return rows(db, 'select count(*) as n from participant_score_detail')[0].n === 4
      },
      { timeout: 15000, interval: 1000, what: 'the stored marks' },
    )
    // A device speaking for someone not registered is ignored; the relay keeps
    // order, so once the next registered message is stored the other was seen.
    device.send(scoreMessage('999999', { accuracy_score: 9 }))
    device.send(scoreMessage(referee.id, { presentation_score: 4.1 }))
    await waitFor(() => rows(db, 'select count(*) as n from participant_score_detail')[0].n === 5, { what: 'the later marks' })
    assert.equal(rows(db, "select count(*) as n from participant_score_detail where user_id = '999999'")[0].n, 0)

    const stored = rows(
      db,
      "select participant_id, event_id, order_round, key_label, user_id, type_score, value_score from participant_score_detail where key_label != 'presentation_score' order by key_label",
    )
    assert.deepEqual(stored, [
      {
        participant_id: participantId,
        event_id: eventId,
        order_round: 1,
        key_label: 'accuracy_score',
        user_id: '123456',
        type_score: 'final',
        value_score: 3.2,
      },
      {
        participant_id: participantId,
        event_id: eventId,
        order_round: 1,
        key_label: 'ee_score',
        user_id: '123456',
        type_score: 'final',
        value_score: 1.75,
      },
      {
        participant_id: participantId,
        event_id: eventId,
        order_round: 1,
        key_label: 'sp_score',
        user_id: '123456',
        type_score: 'final',
        value_score: 1.5,
      },
      {
        participant_id: participantId,
        event_id: eventId,
        order_round: 1,
        key_label: 'sr_score',
        user_id: '123456',
        type_score: 'final',
        value_score: 0,
      },
    ])

    const shown = () =>
      driver.executeScript(
        `return [...document.querySelectorAll('[data-board=live] [data-row]')].map((row) => [row.dataset.row, row.querySelector('[data-mark]')?.textContent.trim()])`,
      )
    await waitFor(
      async () =>
        JSON.stringify(await shown()) ===
        JSON.stringify([
          ['accuracy_score', '3.20'],
          ['sp_score', '1.50'],
          ['sr_score', '-'],
          ['ee_score', '1.75'],
        ]),
      {
        what: 'the marks on the board',
      },
    )
  } finally {
    device?.close()
    await host?.stop()
    await xvfb.stop()
  }
})
