// Every performance is scored from its own marks, whatever the operator
// presses: the console's presses in order, two media windows, three scripted
// referee devices, the database file read afterwards.
import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { startXvfb, startHost, waitForApp, waitFor, sleep } from '../lib/harness.js'
import { databaseOf, sqlite } from '../lib/databaseFile.js'
import {
  eventId,
  referees,
  participant,
  seedEvent,
  openMediaWindow,
  waitForScreen,
  inWindow,
  scoreMessage,
  refereeDevices,
  totalText,
  screenOf,
} from '../lib/mediaRound.js'
import { consoleCourt } from '../lib/consoleCourt.js'

let xvfb
let host
let db
let windows
let devices

const single = [1, 2, 3, 4].map((n) => participant(n))
const two = [5, 6, 7].map((n) => participant(n, 'junior'))

const { openConsole, clickOn, play, startShow, sendMarks, storedRow, untilStored, everyWindow } = consoleCourt({
  get host() {
    return host
  },
  get windows() {
    return windows
  },
  get devices() {
    return devices
  },
  get db() {
    return db
  },
})

const same = (accuracy, presentation) =>
  [0, 1, 2].map(() => ({
    accuracy_score: accuracy,
    presentation_score: presentation,
  }))

const timerText = () => host.driver.executeScript('return document.querySelector("[data-timer]")?.textContent?.trim() ?? null')

async function stopShow(kind = 'stop-show') {
  await clickOn(`[data-action="${kind}"]`)
  for (const w of windows) await waitForScreen(host.driver, w, 'enter')
}

// The console's delete of a round score, confirmed.
async function deleteRound(row, round = 1) {
  await clickOn(`tr[data-participant="${row.id_participant}"] [data-round="${round}"] [data-action="delete-score"]`)
  await waitFor(
    () =>
      host.driver.executeScript(
        'const d = document.querySelector("[role=alertdialog]"); return !!d && d.getAnimations({ subtree: true }).every((a) => a.playState !== "running")',
      ),
    { what: 'the delete confirmation open' },
  )
  await clickOn('[role="alertdialog"] [data-action="confirm"]')
  await waitFor(() => host.driver.executeScript('return !document.querySelector("[role=alertdialog]")'), {
    what: 'the dialog closed',
  })
}

const detailCount = (row) =>
  sqlite(db, `SELECT COUNT(*) FROM participant_score_detail WHERE participant_id = '${row.id_participant}' AND order_round = 1`)

async function screensAre(screen) {
  await everyWindow(async () => assert.equal(await screenOf(host.driver), screen))
}
async function timersStopped(stopped) {
  await everyWindow(async () => {
    const before = await timerText()
    await sleep(1200)
    if (stopped) assert.equal(await timerText(), before)
    else assert.notEqual(await timerText(), before)
  })
}

before(async () => {
  xvfb = await startXvfb()
  host = await startHost({ display: xvfb.display })
  db = databaseOf(host.home)
  const { driver } = host
  await waitForApp(driver)
  await waitFor(() => driver.executeScript('return localStorage.getItem("useDirectDB") === "true"'), { what: 'the database' })
  await seedEvent(driver, [...single, ...two])
  await openConsole({
    id_event: eventId,
    refereeList: referees,
    modeScoring: 'tkd-poomsae-single',
    orderRound: 1,
    prefixStorage: null,
    showRangking: 'no',
    beginScoring: false,
    activeInCourtPersist: [],
    classifiedChoice: 'KADET PUTRA',
  })
  windows = [await openMediaWindow(driver, `tab-${Date.now()}`), await openMediaWindow(driver, `tab-${Date.now() + 1}`)]
  for (const w of windows) await waitForScreen(driver, w, 'idle')
  devices = await refereeDevices(3)
})

after(async () => {
  for (const device of devices ?? []) device.close()
  await host?.stop()
  await xvfb?.stop()
})

test('1. a round deleted and its participant called again: one referee of three completes nothing', async () => {
  const a = single[0]
  await play(a)
  await startShow()
  await sendMarks(a, same(3, 4))
  await untilStored(a, '7.0||', "A's round score")
  for (const w of windows) await waitForScreen(host.driver, w, 'result', 5000)
  await deleteRound(a)
  await waitFor(() => storedRow(a) === '' && detailCount(a) === '0', {
    what: 'the round deleted',
  })
  await play(a)
  await startShow()
  await sendMarks(a, [{ accuracy_score: 3, presentation_score: 4 }])
  await sleep(5000)
  assert.equal(storedRow(a), '')
  assert.equal(detailCount(a), '2')
  await screensAre('live')
  await timersStopped(false)
})

test('2. a re-performance: the earlier marks of the others complete no set', async () => {
  const b = single[1]
  await play(b)
  await startShow()
  await sendMarks(b, [
    { accuracy_score: 3.0, presentation_score: 4.0 },
    { accuracy_score: 3.2, presentation_score: 4.2 },
    { accuracy_score: 3.4, presentation_score: 4.4 },
  ])
  await untilStored(b, '7.4||', "B's round score")
  for (const w of windows) await waitForScreen(host.driver, w, 'result', 5000)
  await play(b)
  await startShow()
  // With the others' earlier marks this would make 3.4 + 4.4.
  await sendMarks(b, [{ accuracy_score: 3.6, presentation_score: 4.6 }])
  // Past the 2 s a stored round would stop the running time.
  await sleep(3500)
  assert.equal(storedRow(b), '7.4||')
  await screensAre('live')
  await timersStopped(false)
  await sendMarks(b, [null, { accuracy_score: 3.6, presentation_score: 4.6 }, { accuracy_score: 3.6, presentation_score: 4.6 }])
  await untilStored(b, '8.2||', "B's new round score")
  for (const w of windows) {
    await waitForScreen(host.driver, w, 'result', 5000)
    assert.equal(await inWindow(host.driver, w, () => totalText(host.driver)), '8.200')
  }
})

test('4. the show stopped as the athlete finishes, then the marks, then START SHOW: stored and shown', async () => {
  const c = single[2]
  await play(c)
  await startShow()
  await sleep(1000)
  await stopShow('stop-show')
  await sendMarks(c, same(2.8, 4.1))
  await untilStored(c, '6.9||', "C's round score while the show is stopped")
  await sleep(2000)
  // The show starts again on the result: no live board in between.
  await clickOn('[data-action="start-show"]')
  for (const w of windows) {
    await waitForScreen(host.driver, w, 'result', 5000)
    assert.equal(await inWindow(host.driver, w, () => totalText(host.driver)), '6.900')
  }
  await timersStopped(true)
})

test('4. two referees send, the next participant is called, the third referee completes the one before', async () => {
  const [, , , d] = single
  const a = single[0]
  await play(d)
  await startShow()
  await sendMarks(d, [
    { accuracy_score: 3.1, presentation_score: 4.0 },
    { accuracy_score: 3.1, presentation_score: 4.0 },
  ])
  await play(a)
  await startShow()
  devices[2].send(
    scoreMessage(referees[2].id, d.id_participant, 1, {
      accuracy_score: 3.1,
      presentation_score: 4.0,
    }),
  )
  await untilStored(d, '7.1||', "D's round score after the next call")
  await sleep(2500)
  // The one on the mat performs on: its board is up, its time runs.
  await screensAre('live')
  await timersStopped(false)
})

test('5. a media window opened, and one reloaded, while a result is up shows the result within 3 s', async () => {
  const b = single[1]
  await play(b)
  await startShow()
  await sendMarks(b, same(3.2, 4.2))
  await untilStored(b, '7.4||', "B's third round score")
  for (const w of windows) await waitForScreen(host.driver, w, 'result', 5000)
  const opened = Date.now()
  const late = await openMediaWindow(host.driver, `tab-${Date.now() + 2}`)
  await waitForScreen(host.driver, late, 'result', Math.max(500, 3000 - (Date.now() - opened)))
  assert.equal(await inWindow(host.driver, late, () => totalText(host.driver)), '7.400')
  await inWindow(host.driver, late, async () => {
    const before = await timerText()
    await sleep(1200)
    assert.equal(await timerText(), before)
  })
  // The host reloads a crashed window: it starts over and catches up.
  await inWindow(host.driver, windows[1], () => host.driver.executeScript('location.reload()'))
  await sleep(300)
  await inWindow(host.driver, windows[1], () => waitForApp(host.driver))
  await waitForScreen(host.driver, windows[1], 'result', 3000)
  assert.equal(await inWindow(host.driver, windows[1], () => totalText(host.driver)), '7.400')
  await inWindow(host.driver, late, () => host.driver.close())
})

test('5. a media window opened mid-performance shows the marks sent for it and stores with the others', async () => {
  const c = single[2]
  await play(c)
  await startShow()
  await sendMarks(c, [
    { accuracy_score: 3.0, presentation_score: 4.0 },
    { accuracy_score: 3.0, presentation_score: 4.0 },
  ])
  const late = await openMediaWindow(host.driver, `tab-${Date.now() + 3}`)
  await waitForScreen(host.driver, late, 'live', 3000)
  // Within 3 s: the two referees' marks of this performance, nothing of C's earlier one (2.80).
  const marksShown = () => host.driver.executeScript('return document.querySelector("[data-marks-panel]")?.textContent ?? ""')
  await inWindow(host.driver, late, () =>
    waitFor(async () => ((await marksShown()).match(/3\.00/g) ?? []).length === 2, { timeout: 3000, what: 'the marks sent' }),
  )
  await inWindow(host.driver, late, async () => assert.doesNotMatch(await marksShown(), /2\.80|4\.10/))
  devices[2].send(
    scoreMessage(referees[2].id, c.id_participant, 1, {
      accuracy_score: 2.9,
      presentation_score: 4.0,
    }),
  )
  await untilStored(c, '7.0||', "C's round score")
  await waitForScreen(host.driver, late, 'result', 5000)
  for (const w of windows) await waitForScreen(host.driver, w, 'result', 5000)
  await inWindow(host.driver, late, () => host.driver.close())
})

test('3. two poomsae: a participant called for "first" again with no referee sending keeps its stored row', async () => {
  const [a, b] = two
  await openConsole({
    modeScoring: 'tkd-poomsae-two',
    classifiedChoice: 'JUNIOR',
    beginScoring: false,
    activeInCourtPersist: [],
  })
  for (const w of windows) await waitForScreen(host.driver, w, 'idle')
  await play(a, 'first')
  await startShow()
  await sendMarks(a, same(3, 4), 'first')
  await untilStored(a, '|7.0|', "A's first poomsae")
  await play(a, 'second')
  await startShow()
  await sendMarks(a, same(2.5, 3.5), 'second')
  await untilStored(a, '6.5|7.0|6.0', "A's second poomsae")
  await play(b, 'first')
  await play(a, 'first')
  // Past the read of the call.
  await sleep(4000)
  assert.equal(storedRow(a), '6.5|7.0|6.0')
  const shownTotal = await host.driver.executeScript(
    `return document.querySelector('tr[data-participant="${a.id_participant}"]')?.textContent ?? ''`,
  )
  assert.match(shownTotal, /6\.500/)
})
