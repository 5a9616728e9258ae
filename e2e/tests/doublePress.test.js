// Every press below is a true double click: two presses at one spot, the
// second 200-300 ms after the first, as an operator's hand makes it.
import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { By } from 'selenium-webdriver'
import { startXvfb, startHost, waitForApp, waitFor, relayClient, sleep } from '../lib/harness.js'
import { databaseOf, sqlite } from '../lib/databaseFile.js'
import { openMediaWindow, waitForScreen, inWindow, screenOf, scoreMessage, refereeDevices } from '../lib/mediaRound.js'
import { participantWorkbook, uploadFile, toastTexts, waitForToast } from '../lib/participants.js'

const eventId = 'e3232323-3232-4323-8323-323232323232'
const people = {
  ayu: ['a3232323-3232-4323-8323-000000000001', '1', 'Ayu', 'Garuda'],
  bima: ['a3232323-3232-4323-8323-000000000002', '2', 'Bima', 'Elang'],
  citra: ['a3232323-3232-4323-8323-000000000003', '3', 'Citra', 'Garuda'],
}
const idOf = (who) => people[who][0]
// Two referees share a name: the row pressed is told apart by nothing but its place on screen.
const referees = [
  { id: '100001', name: 'Ana' },
  { id: '100002', name: 'Budi' },
  { id: '100003', name: 'Budi' },
  { id: '100004', name: 'Dewi' },
]

let xvfb
let host
let db
let relay
let media
// Bima's stored rounds.
const rounds = [1, 2, 3, 4, 5, 6, 7]

const driver = () => host.driver
const stored = (key) => driver().executeScript('return localStorage.getItem(arguments[0])', key)
const startMessages = () => relay.messages.filter((text) => text.startsWith('{"participants"'))
const toastCount = async (text) => (await toastTexts(driver())).filter((t) => t.includes(text)).length
// Each time a participant is put on the mat in storage (the clearing of the others not counted).
const courtWrites = () => Number(sqlite(db, 'SELECT count(*) FROM court_writes'))

async function shown(css) {
  return waitFor(
    async () => {
      const found = await driver().findElements(By.css(css))
      return found[0] && (await found[0].isDisplayed()) ? found[0] : null
    },
    { what: css },
  )
}

// Two presses at the element's centre, `pause` ms between the first release and
// the second press; answers how far apart the page saw the two presses. The
// page's handling of the first press delays the second by a varying amount,
// so callers adjust the pause (`doubleClicked`).
const hold = 90

async function doublePress(element, pause) {
  await driver().executeScript(
    `window.pressedAt = []
     if (!window.pressLog) {
       window.pressLog = true
       document.addEventListener('mousedown', () => window.pressedAt.push(performance.now()), true)
     }`,
  )
  // Each press held as long as a hand holds it.
  await driver()
    .actions()
    .move({ origin: element })
    .press()
    .pause(hold)
    .release()
    .pause(pause)
    .press()
    .pause(hold)
    .release()
    .perform()
  const at = await driver().executeScript('return window.pressedAt')
  assert.equal(at.length, 2, 'two presses')
  return at[1] - at[0]
}

// Runs `attempt(pause)`, which makes one double press with its checks and
// answers the measured gap, until a double press landed 200-300 ms apart.
// Each attempt checks its own outcome whatever its gap. The page's handling of
// the first press takes either a few tens of ms or a frame or two longer, so
// the pauses stay where the quick case lands in the window rather than
// chasing the slow one.
const pauses = [120, 90, 150, 100, 140, 80, 130, 110]

async function doubleClicked(attempt, tries = 20) {
  const gaps = []
  for (let i = 0; i < tries; i++) {
    const gap = await attempt(pauses[i % pauses.length])
    gaps.push(Math.round(gap))
    if (gap >= 200 && gap <= 300) {
      console.log(`double press landed ${gaps.join(', ')} ms apart`)
      return
    }
  }
  assert.fail(`no double press landed 200-300 ms apart: ${gaps.join(', ')} ms`)
}

// A confirmation, fully open, then its confirming button pressed twice.
async function confirmTwice(pause) {
  await shown('[role="alertdialog"] [data-action="confirm"]')
  // Past its opening animation, with the page at rest.
  await sleep(800)
  return doublePress(await shown('[role="alertdialog"] [data-action="confirm"]'), pause)
}

// The most toasts of that text seen at once over `ms` (a toast lasts about 4 s).
async function mostToasts(text, ms) {
  let most = 0
  const end = Date.now() + ms
  while (Date.now() < end) {
    most = Math.max(most, await toastCount(text))
    await sleep(100)
  }
  return most
}

const noToast = (text) =>
  waitFor(async () => (await toastCount(text)) === 0, {
    timeout: 15000,
    what: `no toast "${text}"`,
  })

// The console as it opens on this event, with the four referees listed.
async function openConsole() {
  await driver().executeScript(
    `localStorage.setItem('id_event', arguments[0])
     localStorage.setItem('classifiedChoice', 'A')
     localStorage.setItem('refereeList', JSON.stringify(arguments[1]))
     history.replaceState(null, '', '#/score')
     location.reload()`,
    eventId,
    referees,
  )
  await sleep(300)
  await waitForApp(driver())
  await shown('[data-console]')
}

before(async () => {
  xvfb = await startXvfb()
  host = await startHost({ display: xvfb.display })
  await waitForApp(driver())
  db = databaseOf(host.home)
  await waitFor(async () => (await stored('useDirectDB')) === 'true', { what: 'the database' })
  sqlite(db, `INSERT INTO event_detail (id, event_name, sport_type) VALUES ('${eventId}', 'Kejuaraan', 1)`)
  for (const [id, no, name, club] of Object.values(people)) {
    sqlite(
      db,
      `INSERT INTO participant_detail (id_participant, event_id, participant_no, participant_name, participant_club, participant_class)
       VALUES ('${id}', '${eventId}', '${no}', '${name}', '${club}', 'a')`,
    )
  }
  // Bima has stored rounds, each with a referee's marks: one deleted per attempt.
  for (const round of rounds) {
    sqlite(
      db,
      `INSERT INTO participant_score (participant_id, event_id, order_round, final_score) VALUES ('${idOf('bima')}', '${eventId}', ${round}, ${6 + round / 10});
       INSERT INTO participant_score_detail (participant_id, event_id, order_round, key_label, user_id, label_score, value_score)
       VALUES ('${idOf('bima')}', '${eventId}', ${round}, 'accuracy_score', '100001', 'Accuracy', ${2 + round / 10})`,
    )
  }
  sqlite(
    db,
    `CREATE TABLE court_writes (participant_id TEXT, code INTEGER);
     CREATE TRIGGER court_written AFTER UPDATE OF active_in_court ON participant_detail WHEN new.active_in_court IS NOT NULL
     BEGIN INSERT INTO court_writes VALUES (new.id_participant, new.active_in_court); END;`,
  )
  await driver().executeScript("localStorage.setItem('modeScoring', 'tkd-poomsae-single')")
  await openConsole()
  relay = await relayClient()
})

after(async () => {
  relay?.close()
  await host?.stop()
  await xvfb?.stop()
})

// A call confirmed with a double press: one store call, one start message, one toast.
async function callOnce(open, pause, written, named) {
  await noToast('Peserta berhasil dimunculkan')
  const writes = courtWrites()
  const messages = startMessages().length
  await open()
  const gap = await confirmTwice(pause)
  await waitForToast(driver(), 'Peserta berhasil dimunculkan')
  // Time for a second call to have gone out and come back.
  assert.equal(await mostToasts('Peserta berhasil dimunculkan', 1500), 1, `toasts, presses ${gap} ms apart`)
  assert.equal(courtWrites() - writes, written, `store calls, presses ${gap} ms apart`)
  assert.equal(startMessages().length - messages, 1, `start messages, presses ${gap} ms apart`)
  assert.deepEqual(
    JSON.parse(startMessages().at(-1)).participants.map((row) => row.id_participant),
    named,
  )
  return gap
}

test('" Setuju " of the play confirmation pressed twice: one call, one start message, one toast', async () => {
  await doubleClicked((pause) =>
    callOnce(async () => (await shown(`tr[data-participant="${idOf('ayu')}"] [data-play="single"]`)).click(), pause, 1, [
      idOf('ayu'),
    ]),
  )
})

test('the round delete confirmation pressed twice deletes that round alone', async () => {
  const bima = `tr[data-participant="${idOf('bima')}"]`
  const inStorage = (table) =>
    sqlite(
      db,
      `SELECT group_concat(order_round) FROM (SELECT order_round FROM ${table} WHERE participant_id = '${idOf('bima')}' ORDER BY order_round)`,
    )
  let left = [...rounds]
  await doubleClicked(async (pause) => {
    const round = left[0]
    left = left.slice(1)
    await (await shown(`${bima} [data-round="${round}"] [data-action="delete-score"]`)).click()
    const gap = await confirmTwice(pause)
    await waitFor(async () => (await driver().findElements(By.css(`${bima} [data-round="${round}"]`))).length === 0, {
      what: `round ${round} to leave the table`,
    })
    await sleep(1000)
    assert.equal(inStorage('participant_score'), left.join(','), `presses ${gap} ms apart`)
    assert.equal(inStorage('participant_score_detail'), left.join(','))
    const shownRounds = await driver().executeScript(
      'return [...document.querySelectorAll(arguments[0])].map((line) => Number(line.dataset.round))',
      `${bima} [data-score-actions] [data-round]`,
    )
    assert.deepEqual(shownRounds, left)
    return gap
  })
})

test('"Hapus" of a referee pressed twice removes that referee only; the next round counts the others', async () => {
  const left = [referees[0], referees[2], referees[3]]
  await doubleClicked(async (pause) => {
    await openConsole()
    // The page at rest after its loads.
    await sleep(2000)
    const rows = await driver().findElements(By.css('[data-referee-row]'))
    assert.equal(rows.length, 4)
    // The second row: the first of the two "Budi".
    await (await rows[1].findElement(By.css('[data-action="delete-referee"]'))).click()
    assert.equal(await (await shown('[role="alertdialog"] h2')).getText(), 'Hapus Budi?')
    const gap = await confirmTwice(pause)
    await sleep(1000)
    assert.deepEqual(JSON.parse(await stored('refereeList')), left, `presses ${gap} ms apart`)
    assert.deepEqual(
      await driver().executeScript('return [...document.querySelectorAll("[data-referee-name]")].map((n) => n.textContent)'),
      ['Ana', 'Budi', 'Dewi'],
    )
    return gap
  })

  // Citra's next round, marked by the three referees left, stored by a media window.
  media = await openMediaWindow(driver())
  await (await shown(`tr[data-participant="${idOf('citra')}"] [data-play="single"]`)).click()
  await (await shown('[role="alertdialog"] [data-action="confirm"]')).click()
  await waitFor(async () => JSON.parse(await stored('activeInCourtPersist'))[0]?.id_participant === idOf('citra'), {
    what: 'Citra on the mat',
  })
  await sleep(600)
  await (await shown('[data-action="start-show"]')).click()
  await waitForScreen(driver(), media, 'live')
  // Past the media window's delayed detail load after the call.
  await sleep(2500)
  const marks = [
    { accuracy_score: 2.5, presentation_score: 4.15 },
    { accuracy_score: 2.85, presentation_score: 3.95 },
    { accuracy_score: 2.65, presentation_score: 4.3 },
  ]
  const middle = (xs) => [...xs].sort((a, b) => a - b)[1]
  const expected = Number(
    (middle(marks.map((m) => m.accuracy_score)) + middle(marks.map((m) => m.presentation_score))).toFixed(3),
  )
  const devices = await refereeDevices(3)
  try {
    for (const [i, device] of devices.entries()) {
      device.send(scoreMessage(left[i].id, idOf('citra'), 1, marks[i]))
      await sleep(150)
    }
    const score = await waitFor(
      () => sqlite(db, `SELECT final_score FROM participant_score WHERE participant_id = '${idOf('citra')}' AND order_round = 1`),
      { timeout: 10000, what: "Citra's round score" },
    )
    assert.equal(Number(score), expected)
  } finally {
    for (const device of devices) device.close()
  }
})

test('" STOP " pressed twice leaves the show stopped', async () => {
  await doubleClicked(async (pause) => {
    if ((await driver().findElements(By.css('[data-action="stop-show"]'))).length === 0) {
      await (await shown('[data-action="start-show"]')).click()
    }
    await waitFor(async () => (await stored('beginScoring')) === 'true', { what: 'the show to run' })
    await sleep(1000)
    const gap = await doublePress(await shown('[data-action="stop-show"]'), pause)
    await sleep(1500)
    assert.equal(await stored('beginScoring'), 'false', `presses ${gap} ms apart`)
    assert.equal((await driver().findElements(By.css('[data-action="start-show"]'))).length, 1)
    assert.notEqual(await inWindow(driver(), media, () => screenOf(driver())), 'live')
    // Past the buttons' pause, for the next attempt.
    await sleep(600)
    return gap
  })
})

test('" Setuju " of the battle confirmation pressed twice: one call, one start message, one toast', async () => {
  await (await shown('#mode-tkd-poomsae-battle')).click()
  for (const who of ['ayu', 'bima']) await (await shown(`tr[data-participant="${idOf(who)}"] [data-battle-tick]`)).click()
  await doubleClicked((pause) =>
    callOnce(async () => (await shown('[data-action="begin-battle"]')).click(), pause, 2, [idOf('ayu'), idOf('bima')]),
  )
})

test('" Upload File " pressed twice with a 1,000-row workbook stores every row once', async () => {
  await driver().executeScript('location.hash = "#/participants"')
  await waitFor(() => driver().executeScript('return !!document.querySelector("[data-grid] .tabulator-tableholder")'), {
    timeout: 15000,
    what: 'the participant grid',
  })
  let attempt = 0
  await doubleClicked(async (pause) => {
    attempt += 1
    await noToast('file berhasil di upload')
    const prefix = `Peserta ${attempt}-`
    const path = participantWorkbook(host.home.home, 1000, `peserta-${attempt}.xlsx`, (i) => [
      i,
      prefix + i,
      `Klub ${i % 7}`,
      'b',
    ])
    let gap
    await uploadFile(driver(), path, async (button) => {
      await sleep(600)
      gap = await doublePress(button, pause)
    })
    await waitForToast(driver(), 'file berhasil di upload', 60000)
    const took = await driver().executeScript('return performance.now() - window.pressedAt[0]')
    console.log(`the import answered within ${Math.round(took)} ms of the first press`)
    // Time for a second import to have run.
    assert.equal(await mostToasts('file berhasil di upload', 3000), 1, `presses ${gap} ms apart`)
    const count = (where) => Number(sqlite(db, `SELECT count(*) FROM participant_detail WHERE ${where}`))
    assert.equal(count(`event_id = '${eventId}' AND participant_name LIKE '${prefix}%'`), 1000, `presses ${gap} ms apart`)
    assert.equal(count(`participant_name = '${prefix}500'`), 1)
    return gap
  })
})
