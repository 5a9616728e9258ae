// The operator's presses in the console, in order and at an operator's pace,
// with two media windows open and three scripted referee devices; the
// database file is read afterwards.
import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { startXvfb, startHost, waitForApp, waitFor, sleep } from '../lib/harness.js'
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
const two = [5, 6].map((n) => participant(n, 'junior'))

const { openConsole, play, startShow, sendMarks, storedRow, writesOf, onlyWrites, untilStored, everyWindow } = consoleCourt({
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

const same = (accuracy, presentation) => [0, 1, 2].map(() => ({ accuracy_score: accuracy, presentation_score: presentation }))

// Texts of the media window outside the window, or cut off by a box that clips them.
const outOfView = () =>
  host.driver.executeScript(`
    const clips = (e) => {
      const a = e.getBoundingClientRect()
      for (let p = e.parentElement; p && p.dataset.view !== 'media'; p = p.parentElement) {
        const style = getComputedStyle(p)
        if (style.overflowX === 'visible' && style.overflowY === 'visible') continue
        const b = p.getBoundingClientRect()
        if (a.left < b.left - 1 || a.right > b.right + 1 || a.top < b.top - 1 || a.bottom > b.bottom + 1) return true
      }
      return false
    }
    return [...document.querySelectorAll('[data-view=media] *')]
      .filter((e) => e.children.length === 0 && e.textContent.trim() !== '')
      .filter((e) => {
        const a = e.getBoundingClientRect()
        if (a.width === 0 || a.height === 0) return false
        return a.left < -1 || a.top < -1 || a.right > innerWidth + 1 || a.bottom > innerHeight + 1 || clips(e)
      })
      .map((e) => e.textContent.trim())`)
async function assertInView(what) {
  for (const w of windows)
    await inWindow(host.driver, w, async () => {
      // Past the fit after the last change.
      await sleep(200)
      const size = await host.driver.executeScript('return [innerWidth, innerHeight]')
      assert.deepEqual(await outOfView(), [], `${what} at ${size.join('x')}`)
    })
}
const timerText = () => host.driver.executeScript('return document.querySelector("[data-timer]")?.textContent?.trim() ?? null')

before(async () => {
  xvfb = await startXvfb()
  host = await startHost({ display: xvfb.display })
  db = databaseOf(host.home)
  const { driver } = host
  await waitForApp(driver)
  await waitFor(() => driver.executeScript('return localStorage.getItem("useDirectDB") === "true"'), { what: 'the database' })
  await seedEvent(driver, [...single, ...two])
  // Every write of a round score row, by whichever window makes it.
  sqlite(
    db,
    `CREATE TABLE score_writes (participant_id TEXT, final_score REAL, first_score REAL, second_score REAL);
    CREATE TRIGGER score_inserted AFTER INSERT ON participant_score BEGIN INSERT INTO score_writes VALUES (new.participant_id, new.final_score, new.first_score, new.second_score); END;
    CREATE TRIGGER score_updated AFTER UPDATE ON participant_score BEGIN INSERT INTO score_writes VALUES (new.participant_id, new.final_score, new.first_score, new.second_score); END;`,
  )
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

test('1. the next participant called within 2 s of a stored round gets only its own score, time and result', async () => {
  const [b, c] = single
  await play(b)
  await startShow()
  await sendMarks(b, same(3, 4))
  await untilStored(b, '7.0||', "B's round score")
  await play(c)
  await startShow()
  // Past the read and the result steps of B's call.
  await sleep(5000)
  await everyWindow(async () => {
    assert.equal(await screenOf(host.driver), 'live')
    assert.notEqual(await timerText(), '00:00')
  })
  await assertInView('the live board')
  assert.equal(storedRow(c), '')
  await sendMarks(c, [
    { accuracy_score: 2.5, presentation_score: 4.0 },
    { accuracy_score: 2.6, presentation_score: 4.1 },
    { accuracy_score: 2.9, presentation_score: 4.3 },
  ])
  await untilStored(c, '6.7||', "C's round score")
  for (const w of windows) {
    await waitForScreen(host.driver, w, 'result', 5000)
    await inWindow(host.driver, w, async () => {
      assert.equal(await totalText(host.driver), '6.700')
      assert.match(
        await host.driver.executeScript('return document.querySelector("[data-screen=result]").textContent'),
        /Atlet 2/,
      )
      // The windows open at their default size.
      assert.deepEqual(await host.driver.executeScript('return [innerWidth, innerHeight]'), [800, 600])
    })
  }
  await assertInView('the result')
  await sleep(1000)
  onlyWrites(b, '7.0//')
  onlyWrites(c, '6.7//')
})

test('3. with "Iya" the ranking stays up and marks sent meanwhile are stored and ranked', async () => {
  const d = single[2]
  await play(d)
  await startShow()
  // Past the read of the call: the marks come while the ranking shows.
  await sleep(2500)
  await writeSettings(host.driver, { showRangking: 'yes' })
  for (const w of windows) await waitForScreen(host.driver, w, 'ranking')
  await sendMarks(d, same(3.5, 4.5))
  await untilStored(d, '8.0||', "D's round score")
  await sleep(2500)
  await everyWindow(async () => {
    assert.equal(await screenOf(host.driver), 'ranking')
    const lines = await host.driver.executeScript(
      `return [...document.querySelectorAll('[data-part=ranking-line]')].map((l) => l.querySelector('[data-part=name]').textContent + ' ' + l.querySelector('[data-part=score]').textContent)`,
    )
    assert.equal(lines[0], 'Atlet 3 8.000')
  })
  await assertInView('the ranking')
  await writeSettings(host.driver, { showRangking: 'no' })
  for (const w of windows) await waitForScreen(host.driver, w, 'result')
  onlyWrites(d, '8.0//')
})

test('4 and 5. the same participant called again performs anew; a correction after the result is stored and shown', async () => {
  const c = single[1]
  await play(c)
  await startShow()
  // Past the read of the call, which brings back the stored marks of the earlier performance.
  await sleep(2500)
  await everyWindow(async () => assert.equal(await screenOf(host.driver), 'live'))
  await sendMarks(c, same(3.2, 4.2))
  await untilStored(c, '7.4||', "C's new round score")
  for (const w of windows) {
    await waitForScreen(host.driver, w, 'result', 5000)
    await waitFor(async () => (await inWindow(host.driver, w, () => totalText(host.driver))) === '7.400', {
      what: 'the new result',
    })
  }
  // Referees A and C correct their accuracy: the middle mark becomes 3.3.
  await sendMarks(c, [{ accuracy_score: 3.3, presentation_score: 4.2 }, null, { accuracy_score: 3.4, presentation_score: 4.2 }])
  await untilStored(c, '7.5||', 'the corrected round score')
  for (const w of windows)
    await waitFor(async () => (await inWindow(host.driver, w, () => totalText(host.driver))) === '7.500', {
      timeout: 5000,
      what: 'the corrected result',
    })
  const details = sqlite(
    db,
    `SELECT user_id || ':' || value_score FROM participant_score_detail WHERE participant_id = '${c.id_participant}' AND key_label = 'accuracy_score' ORDER BY user_id`,
  )
  assert.equal(details, `${referees[0].id}:3.3\n${referees[1].id}:3.2\n${referees[2].id}:3.4`)
  assert.equal(writesOf(c).at(-1), '7.5//')
  // Called again at once, with its result still up: the live board is back and the new marks count.
  await play(c)
  await startShow()
  await sleep(2500)
  await everyWindow(async () => assert.equal(await screenOf(host.driver), 'live'))
  await sendMarks(c, same(3.3, 4.3))
  await untilStored(c, '7.6||', "C's third performance")
  for (const w of windows)
    await waitFor(async () => (await inWindow(host.driver, w, () => totalText(host.driver))) === '7.600', {
      timeout: 5000,
      what: 'the third result',
    })
})

test('2. two poomsae: the next participant called for "first" after a "second" leaves that row whole and is scored', async () => {
  const [a, b] = two
  await openConsole({ modeScoring: 'tkd-poomsae-two', classifiedChoice: 'JUNIOR', beginScoring: false, activeInCourtPersist: [] })
  for (const w of windows) await waitForScreen(host.driver, w, 'idle')
  await play(a, 'first')
  await startShow()
  await sendMarks(a, same(3, 4), 'first')
  await untilStored(a, '|7.0|', "A's first poomsae")
  for (const w of windows) await waitForScreen(host.driver, w, 'result', 5000)
  await play(a, 'second')
  await startShow()
  await sendMarks(a, same(2.5, 3.5), 'second')
  await untilStored(a, '6.5|7.0|6.0', "A's second poomsae")
  await sleep(5500)
  await assertInView("A's summary")
  await play(b, 'first')
  await assertInView('the enter screen')
  await startShow()
  // Past A's result at 2 s and summary at 5 s.
  await sleep(6000)
  await everyWindow(async () => assert.equal(await screenOf(host.driver), 'live'))
  assert.equal(storedRow(a), '6.5|7.0|6.0')
  await sendMarks(b, same(2.8, 4.0), 'first')
  await untilStored(b, '|6.8|', "B's first poomsae")
  for (const w of windows) {
    await waitForScreen(host.driver, w, 'result', 5000)
    assert.equal(await inWindow(host.driver, w, () => totalText(host.driver)), '6.800')
  }
  await sleep(1000)
  assert.equal(storedRow(a), '6.5|7.0|6.0')
  onlyWrites(a, '/7.0/', '6.5/7.0/6.0')
  onlyWrites(b, '/6.8/')
  // Nobody but the five who performed has a round score.
  const scored = [single[0], single[1], single[2], a, b].map((row) => row.id_participant).sort()
  assert.deepEqual(sqlite(db, 'SELECT participant_id FROM participant_score ORDER BY participant_id').split('\n'), scored)
})

test('layout: the screens fit a full-screen window of 1920×1080 too', async () => {
  const [, b] = two
  for (const w of windows)
    await inWindow(host.driver, w, () => host.driver.manage().window().setRect({ width: 1920, height: 1080 }))
  await assertInView("B's result")
  await play(b, 'second')
  await assertInView('the enter screen')
  await startShow()
  await assertInView('the live board')
  await sendMarks(b, same(2.6, 3.8), 'second')
  await untilStored(b, '6.6|6.8|6.4', "B's second poomsae")
  for (const w of windows) await waitForScreen(host.driver, w, 'result', 5000)
  await assertInView('the result')
})
