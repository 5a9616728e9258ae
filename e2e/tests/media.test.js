import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { startXvfb, startHost, waitForApp, waitFor, sleep, inPage } from '../lib/harness.js'
import { databaseOf, sqlite } from '../lib/databaseFile.js'
import {
  eventId,
  referees,
  participant,
  seedEvent,
  writeSettings,
  openMediaWindow,
  waitForScreen,
  inWindow,
  scoreMessage,
  refereeDevices,
  totalText,
  databaseText,
  screenOf,
} from '../lib/mediaRound.js'

let xvfb
let host
let db
let main

before(async () => {
  // A window manager, for the full-screen switch.
  xvfb = await startXvfb({ wm: true })
  host = await startHost({ display: xvfb.display })
  db = databaseOf(host.home)
  await waitForApp(host.driver)
  await waitFor(
    () => host.driver.executeScript('return document.querySelector("[data-status-ws]")?.textContent?.trim() === "OPEN"'),
    { what: 'the main window online' },
  )
  main = await host.driver.getWindowHandle()
})

after(async () => {
  await host?.stop()
  await xvfb?.stop()
})

// Mirrors the stored-score rule: the three-decimal text read back as a number.
const round3 = (value) => Number(value.toFixed(3))
const middle = (xs) => [...xs].sort((a, b) => a - b)[1]

test('a full round in two media windows: enter, live marks, stored round score, result, ranking', async () => {
  const { driver } = host
  const athlete = participant(1)
  const rival = participant(2)
  await seedEvent(driver, [athlete, rival])
  // Every write of a round score row, by whichever window makes it.
  sqlite(
    db,
    `CREATE TABLE IF NOT EXISTS score_writes (participant_id TEXT, final_score REAL);
    CREATE TRIGGER IF NOT EXISTS score_inserted AFTER INSERT ON participant_score BEGIN INSERT INTO score_writes VALUES (new.participant_id, new.final_score); END;
    CREATE TRIGGER IF NOT EXISTS score_updated AFTER UPDATE ON participant_score BEGIN INSERT INTO score_writes VALUES (new.participant_id, new.final_score); END;`,
  )
  assert.match(await databaseText(driver), /tavrel\.db$/)

  await writeSettings(driver, {
    id_event: eventId,
    refereeList: referees,
    modeScoring: 'tkd-poomsae-single',
    orderRound: 1,
    prefixStorage: null,
    showRangking: 'no',
    beginScoring: false,
    activeInCourtPersist: [],
    classifiedChoice: 'KADET PUTRA',
    participants: [
      {
        ...rival,
        participant_class: 'KADET PUTRA',
        scores: [{ participant_id: rival.id_participant, event_id: eventId, order_round: 1, final_score: 6.5 }],
      },
      { ...athlete, participant_class: 'KADET PUTRA' },
    ],
  })

  const first = await openMediaWindow(driver, `tab-${Date.now()}`)
  const second = await openMediaWindow(driver, `tab-${Date.now() + 1}`)
  const windows = [first, second]
  for (const w of windows) await waitForScreen(driver, w, 'idle')

  // Errors the media windows log while the round runs.
  for (const w of windows)
    await inWindow(driver, w, () =>
      driver.executeScript(
        'window.loggedErrors = []; const e = console.error; console.error = (...a) => { window.loggedErrors.push(a.map(String).join(" ")); e(...a) }',
      ),
    )

  await writeSettings(driver, { activeInCourtPersist: [athlete] })
  for (const w of windows) {
    await waitForScreen(driver, w, 'enter')
    const text = await inWindow(driver, w, () =>
      driver.executeScript('return document.querySelector("[data-screen=enter]").textContent'),
    )
    for (const part of ['Atlet 1', 'Klub 1', 'ENTER', 'kadet putra']) assert.ok(text.includes(part), `${part} in ${text}`)
  }

  await writeSettings(driver, { beginScoring: true })
  for (const w of windows) await waitForScreen(driver, w, 'live')
  // Past the windows' delayed detail load after the participant came on the mat.
  await sleep(2500)

  const marks = [
    { accuracy_score: 2.5, presentation_score: 4.15 },
    { accuracy_score: 2.85, presentation_score: 3.95 },
    { accuracy_score: 2.65, presentation_score: 4.3 },
  ]
  const expected = round3(middle(marks.map((m) => m.accuracy_score)) + middle(marks.map((m) => m.presentation_score)))
  const devices = await refereeDevices(3)
  try {
    for (const [i, device] of devices.entries()) {
      device.send(scoreMessage(referees[i].id, athlete.id_participant, 1, marks[i]))
      await sleep(150)
    }
    await waitFor(() => sqlite(db, `SELECT count(*) FROM score_writes`) === '2', {
      timeout: 10000,
      what: 'both windows to write',
    })
  } finally {
    for (const d of devices) d.close()
  }

  const rows = sqlite(
    db,
    `SELECT participant_id, event_id, order_round, final_score, first_score IS NULL, second_score IS NULL FROM participant_score`,
  )
  assert.equal(rows, `${athlete.id_participant}|${eventId}|1|${expected}|1|1`)
  assert.equal(
    sqlite(db, `SELECT count(*) FROM participant_score_detail WHERE participant_id = '${athlete.id_participant}'`),
    '6',
  )
  assert.deepEqual(sqlite(db, 'SELECT final_score FROM score_writes').split('\n').map(Number), [expected, expected])

  for (const w of windows) {
    await waitForScreen(driver, w, 'result', 5000)
    assert.equal(await inWindow(driver, w, () => totalText(driver)), expected.toFixed(3))
    assert.deepEqual(await inWindow(driver, w, () => driver.executeScript('return window.loggedErrors')), [])
  }

  // The ranking of the chosen group, with the new score merged into the shared participants.
  await writeSettings(driver, { showRangking: 'yes' })
  for (const w of windows) {
    await waitForScreen(driver, w, 'ranking')
    const lines = await inWindow(driver, w, () =>
      driver.executeScript(
        `return [...document.querySelectorAll('[data-part=ranking-line]')].map((l) => [l.querySelector('[data-part=name]').textContent, l.querySelector('[data-part=score]').textContent, l.classList.contains('blink')])`,
      ),
    )
    const top = expected > 6.5
    assert.deepEqual(
      lines,
      top
        ? [
            ['Atlet 1', expected.toFixed(3), true],
            ['Atlet 2', '6.500', false],
          ]
        : [
            ['Atlet 2', '6.500', false],
            ['Atlet 1', expected.toFixed(3), true],
          ],
    )
  }
  await writeSettings(driver, { showRangking: 'no' })
  for (const w of windows) await waitForScreen(driver, w, 'result')

  // Stopping the show brings the enter screen back; the result survives for this participant.
  await writeSettings(driver, { beginScoring: false })
  for (const w of windows) await waitForScreen(driver, w, 'enter')
  await writeSettings(driver, { activeInCourtPersist: [] })
  for (const w of windows) await waitForScreen(driver, w, 'idle')
  assert.equal(sqlite(db, 'SELECT count(*) FROM score_writes'), '2')
})

test('a round deleted in the console does not come back when its participant is called again', async () => {
  const { driver } = host
  const athlete = participant(3)
  const other = participant(4)
  await seedEvent(driver, [athlete, other], { withEvent: false })
  const windows = (await driver.getAllWindowHandles()).filter((h) => h !== main)
  assert.equal(windows.length, 2)

  const call = async (row) => {
    // As the console calls: the rows with a new stamp, even when they are the same.
    await writeSettings(driver, {
      prefixStorage: null,
      beginScoring: false,
      activeInCourtPersist: [row],
      matCallStamp: `${Date.now()}:${row.id_participant}`,
    })
    for (const w of windows) await waitForScreen(driver, w, 'enter')
  }
  const startShow = async () => {
    await writeSettings(driver, { beginScoring: true })
    for (const w of windows) await waitForScreen(driver, w, 'live')
  }
  const sendRound = async (marks) => {
    const devices = await refereeDevices(3)
    try {
      for (const [i, device] of devices.entries()) {
        device.send(scoreMessage(referees[i].id, athlete.id_participant, 1, marks[i]))
        await sleep(150)
      }
    } finally {
      for (const d of devices) setTimeout(() => d.close(), 300)
    }
  }
  const storedFinal = () =>
    sqlite(db, `SELECT final_score FROM participant_score WHERE participant_id = '${athlete.id_participant}' AND order_round = 1`)

  await call(athlete)
  await startShow()
  await sleep(2500)
  await sendRound([
    { accuracy_score: 2.1, presentation_score: 3.1 },
    { accuracy_score: 2.2, presentation_score: 3.2 },
    { accuracy_score: 2.3, presentation_score: 3.3 },
  ])
  await waitFor(() => storedFinal() === '5.4', { what: 'the first round score' })
  for (const w of windows) await waitForScreen(driver, w, 'result')

  // The operator deletes the round in the console (confirmed), then calls another participant and this one again.
  await writeSettings(driver, { id_event: eventId, classifiedChoice: 'KADET PUTRA' })
  await driver.executeScript('history.replaceState(null, "", "#/score"); location.reload()')
  await sleep(300)
  await waitForApp(driver)
  const deleteButton = `[data-participant="${athlete.id_participant}"] [data-round="1"] [data-action=delete-score]`
  const shown = (css) =>
    waitFor(
      async () => {
        const [element] = await driver.findElements({ css })
        return element && (await element.isDisplayed()) ? element : null
      },
      { timeout: 15000, what: css },
    )
  await (await shown(deleteButton)).click()
  await (await shown('[data-action=confirm]')).click()
  await waitFor(() => storedFinal() === '', { what: 'the round score deleted from the console' })
  const storedDetails = () =>
    sqlite(db, `SELECT count(*) FROM participant_score_detail WHERE participant_id = '${athlete.id_participant}'`)
  await waitFor(() => storedDetails() === '0', { what: "the round's details deleted" })
  await call(other)
  await sleep(2500)
  await call(athlete)
  await sleep(2500)
  await startShow()
  await sleep(2500)
  for (const w of windows) {
    assert.equal(await inWindow(driver, w, () => screenOf(driver)), 'live')
    const board = await inWindow(driver, w, () =>
      driver.executeScript('return document.querySelector("[data-board=live]").textContent'),
    )
    for (const old of ['2.10', '2.20', '2.30']) assert.ok(!board.includes(old), `old mark ${old} on the board: ${board}`)
  }
  assert.equal(storedFinal(), '')

  await sendRound([
    { accuracy_score: 3.1, presentation_score: 4.1 },
    { accuracy_score: 3.2, presentation_score: 4.2 },
    { accuracy_score: 3.3, presentation_score: 4.3 },
  ])
  await waitFor(() => storedFinal() === '7.4', { what: 'the new round score' })
  for (const w of windows) {
    await waitForScreen(driver, w, 'result')
    assert.equal(await inWindow(driver, w, () => totalText(driver)), '7.400')
  }
})

test('every open media window follows the full-screen setting when it changes', async () => {
  const { driver } = host
  const windows = (await driver.getAllWindowHandles()).filter((h) => h !== main)
  const fullScreen = (w) =>
    inWindow(driver, w, () => inPage(driver, "return window.__TAVREL_INTERNALS__.invoke('window|is_fullscreen', {})"))
  for (const w of windows) assert.equal(await fullScreen(w), false)
  for (const value of [true, false]) {
    await writeSettings(driver, { mediaFullScreen: value })
    for (const w of windows)
      await waitFor(async () => (await fullScreen(w)) === value, { timeout: 5000, what: `full screen ${value}` })
  }
  // The main window is no media window: it keeps its state.
  assert.equal(await inPage(driver, "return window.__TAVREL_INTERNALS__.invoke('window|is_fullscreen', {})"), false)
})
