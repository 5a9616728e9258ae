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

// Waits until the element stands still: its rect unchanged over two frames and
// no finite animation running in the page (dialogs fading in, toasts sliding).
// A press aimed at a moving button lands beside it.
async function stillLayout(element) {
  const still = await driver().executeAsyncScript(
    `const [element, done] = arguments
     const rectOf = () => JSON.stringify(element.getBoundingClientRect())
     const moving = () =>
       document.getAnimations().some((a) => a.playState === 'running' && a.effect?.getTiming().iterations !== Infinity)
     const end = performance.now() + 5000
     let last = rectOf()
     let same = 0
     const frame = () => {
       const rect = rectOf()
       same = rect === last && !moving() ? same + 1 : 0
       last = rect
       if (same >= 2) return done(true)
       if (performance.now() > end) return done(false)
       requestAnimationFrame(frame)
     }
     requestAnimationFrame(frame)`,
    element,
  )
  assert.ok(still, 'the button still moving 5 s on')
}

// Two presses at the element's centre, once the layout is still: the first
// held `timing.hold` ms, then `timing.pause` ms, then the second, held
// `timing.secondHold` ms. Answers how far apart the page saw the presses and the
// releases (the events' own timestamps), how much the page's handling of the
// first press added to hold and pause, and how much later than the first the
// second release came for the same hold (the page still busy with the first).
async function doublePress(element, timing) {
  await stillLayout(element)
  await driver().executeScript(
    `window.pressedAt = []
     window.releasedAt = []
     if (!window.pressLog) {
       window.pressLog = true
       // Pointer events: a release over a closing dialog may reach no mouse listener.
       window.addEventListener('pointerdown', (e) => window.pressedAt.push(e.timeStamp), true)
       window.addEventListener('pointerup', (e) => window.releasedAt.push(e.timeStamp), true)
     }`,
  )
  await driver()
    .actions()
    .move({ origin: element })
    .press()
    .pause(timing.hold)
    .release()
    .pause(timing.pause)
    .press()
    .pause(timing.secondHold)
    .release()
    .perform()
  // The page may still be handling the last release when the actions answer.
  const [pressed, released] = await waitFor(
    async () => {
      const seen = await driver().executeScript('return [window.pressedAt, window.releasedAt]')
      return seen.every((at) => at.length >= 2) && seen
    },
    { timeout: 3000, what: 'the page to see both presses and releases' },
  ).catch(() => driver().executeScript('return [window.pressedAt, window.releasedAt]'))
  assert.equal(pressed.length, 2, 'two presses')
  assert.equal(released.length, 2, 'two releases')
  const gap = pressed[1] - pressed[0]
  const releaseGap = released[1] - released[0]
  lastPress = {
    gap,
    releaseGap,
    added: gap - timing.hold - timing.pause,
    later: releaseGap - gap + timing.hold - timing.secondHold,
  }
  return lastPress
}

// Runs `attempt(timing)`, which makes one double press with its checks and
// answers what `doublePress` measured, until the presses landed 200-300 ms
// apart and the releases within 400 ms. The page's handling of the first press delays the
// second by a varying amount (more on a loaded machine), so each attempt aims
// its pause at 250 ms less the delay measured so far, shortening the hold when
// the delay alone nearly fills the window, and shortens the second hold by how
// late the second release came. An attempt that did not land is no
// double click as the page saw it (the release it handles 600 ms on is a press
// of its own), so its failed checks are reported and passed over; the checks of
// the attempt that landed always hold. Bounded in attempts and in time.
const aim = 250
const handHold = 90
// The releases need only stay within a desktop's double-click time: a page
// busy with the first press holds the second one longer.
const landed = ({ gap, releaseGap }) => gap >= 200 && gap <= 300 && releaseGap <= 400
let lastPress

async function doubleClicked(attempt, { tries = 20, within = 240000 } = {}) {
  const seen = []
  const end = Date.now() + within
  let added
  let later = 0
  for (let i = 0; i < tries && Date.now() < end; i++) {
    const hold = Math.max(20, Math.min(handHold, Math.round(aim - (added ?? 0) - 20)))
    const timing = {
      hold,
      pause: Math.max(0, Math.round(aim - hold - (added ?? 20))),
      secondHold: Math.max(20, Math.round(hold - later)),
    }
    lastPress = undefined
    try {
      await attempt(timing)
    } catch (error) {
      if (!lastPress || landed(lastPress)) throw error
      console.log(`an attempt that did not land failed its checks (${apart(lastPress)}): ${error.message}`)
    }
    const got = lastPress
    seen.push(`${Math.round(got.gap)}/${Math.round(got.releaseGap)} (holds ${hold}/${timing.secondHold}, pause ${timing.pause})`)
    if (landed(got)) {
      console.log(`double press landed, presses/releases ms apart: ${seen.join(', ')}`)
      return
    }
    added = Math.max(0, added === undefined ? got.added : (added + got.added) / 2)
    later = Math.max(0, (later + got.later) / 2)
  }
  assert.fail(
    `no double press landed with presses 200-300 ms and releases at most 400 ms apart in ${seen.length} attempts: ${seen.join(', ')}`,
  )
}

const apart = ({ gap, releaseGap }) => `presses ${Math.round(gap)} ms, releases ${Math.round(releaseGap)} ms apart`

// A confirmation, fully open, then its confirming button pressed twice.
async function confirmTwice(timing) {
  await shown('[role="alertdialog"] [data-action="confirm"]')
  // Past its opening animation, with the page at rest.
  await sleep(800)
  return doublePress(await shown('[role="alertdialog"] [data-action="confirm"]'), timing)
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
async function callOnce(open, timing, written, named) {
  await noToast('Peserta berhasil dimunculkan')
  const writes = courtWrites()
  const messages = startMessages().length
  await open()
  const pressed = await confirmTwice(timing)
  await waitForToast(driver(), 'Peserta berhasil dimunculkan')
  // Time for a second call to have gone out and come back.
  assert.equal(await mostToasts('Peserta berhasil dimunculkan', 1500), 1, `toasts, ${apart(pressed)}`)
  assert.equal(courtWrites() - writes, written, `store calls, ${apart(pressed)}`)
  assert.equal(startMessages().length - messages, 1, `start messages, ${apart(pressed)}`)
  assert.deepEqual(
    JSON.parse(startMessages().at(-1)).participants.map((row) => row.id_participant),
    named,
  )
  return pressed
}

test('" Setuju " of the play confirmation pressed twice: one call, one start message, one toast', async () => {
  await doubleClicked((timing) =>
    callOnce(async () => (await shown(`tr[data-participant="${idOf('ayu')}"] [data-play="single"]`)).click(), timing, 1, [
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
  await doubleClicked(async (timing) => {
    const round = left[0]
    left = left.slice(1)
    await (await shown(`${bima} [data-round="${round}"] [data-action="delete-score"]`)).click()
    const pressed = await confirmTwice(timing)
    await waitFor(async () => (await driver().findElements(By.css(`${bima} [data-round="${round}"]`))).length === 0, {
      what: `round ${round} to leave the table`,
    })
    await sleep(1000)
    assert.equal(inStorage('participant_score'), left.join(','), apart(pressed))
    assert.equal(inStorage('participant_score_detail'), left.join(','))
    const shownRounds = await driver().executeScript(
      'return [...document.querySelectorAll(arguments[0])].map((line) => Number(line.dataset.round))',
      `${bima} [data-score-actions] [data-round]`,
    )
    assert.deepEqual(shownRounds, left)
    return pressed
  })
})

test('"Hapus" of a referee pressed twice removes that referee only; the next round counts the others', async () => {
  const left = [referees[0], referees[2], referees[3]]
  await doubleClicked(async (timing) => {
    await openConsole()
    // The page at rest after its loads.
    await sleep(2000)
    const rows = await driver().findElements(By.css('[data-referee-row]'))
    assert.equal(rows.length, 4)
    // The second row: the first of the two "Budi".
    await (await rows[1].findElement(By.css('[data-action="delete-referee"]'))).click()
    assert.equal(await (await shown('[role="alertdialog"] h2')).getText(), 'Hapus Budi?')
    const pressed = await confirmTwice(timing)
    await sleep(1000)
    assert.deepEqual(JSON.parse(await stored('refereeList')), left, apart(pressed))
    assert.deepEqual(
      await driver().executeScript('return [...document.querySelectorAll("[data-referee-name]")].map((n) => n.textContent)'),
      ['Ana', 'Budi', 'Dewi'],
    )
    return pressed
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
  await doubleClicked(async (timing) => {
    if ((await driver().findElements(By.css('[data-action="stop-show"]'))).length === 0) {
      await (await shown('[data-action="start-show"]')).click()
    }
    await waitFor(async () => (await stored('beginScoring')) === 'true', { what: 'the show to run' })
    await sleep(1000)
    const pressed = await doublePress(await shown('[data-action="stop-show"]'), timing)
    await sleep(1500)
    assert.equal(await stored('beginScoring'), 'false', apart(pressed))
    assert.equal((await driver().findElements(By.css('[data-action="start-show"]'))).length, 1)
    assert.notEqual(await inWindow(driver(), media, () => screenOf(driver())), 'live')
    // Past the buttons' pause, for the next attempt.
    await sleep(600)
    return pressed
  })
})

test('" Setuju " of the battle confirmation pressed twice: one call, one start message, one toast', async () => {
  await (await shown('#mode-tkd-poomsae-battle')).click()
  for (const who of ['ayu', 'bima']) await (await shown(`tr[data-participant="${idOf(who)}"] [data-battle-tick]`)).click()
  await doubleClicked((timing) =>
    callOnce(async () => (await shown('[data-action="begin-battle"]')).click(), timing, 2, [idOf('ayu'), idOf('bima')]),
  )
})

test('" Upload File " pressed twice with a 1,000-row workbook stores every row once', async () => {
  await driver().executeScript('location.hash = "#/participants"')
  await waitFor(() => driver().executeScript('return !!document.querySelector("[data-grid] .tabulator-tableholder")'), {
    timeout: 15000,
    what: 'the participant grid',
  })
  let attempt = 0
  await doubleClicked(async (timing) => {
    attempt += 1
    await noToast('file berhasil di upload')
    const prefix = `Peserta ${attempt}-`
    const path = participantWorkbook(host.home.home, 1000, `peserta-${attempt}.xlsx`, (i) => [
      i,
      prefix + i,
      `Klub ${i % 7}`,
      'b',
    ])
    let pressed
    await uploadFile(driver(), path, async (button) => {
      await sleep(600)
      pressed = await doublePress(button, timing)
    })
    await waitForToast(driver(), 'file berhasil di upload', 60000)
    const took = await driver().executeScript('return performance.now() - window.pressedAt[0]')
    console.log(`the import answered within ${Math.round(took)} ms of the first press`)
    // Time for a second import to have run.
    assert.equal(await mostToasts('file berhasil di upload', 3000), 1, apart(pressed))
    const count = (where) => Number(sqlite(db, `SELECT count(*) FROM participant_detail WHERE ${where}`))
    assert.equal(count(`event_id = '${eventId}' AND participant_name LIKE '${prefix}%'`), 1000, apart(pressed))
    assert.equal(count(`participant_name = '${prefix}500'`), 1)
    return pressed
  })
})
