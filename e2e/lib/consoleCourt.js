// The console's presses at an operator's pace and the checks of a court run by
// them, shared by the tests that run one: two media windows, three scripted
// referee devices, the database file read afterwards.
import assert from 'node:assert/strict'
import { By } from 'selenium-webdriver'
import { waitForApp, waitFor, sleep } from './harness.js'
import { sqlite } from './databaseFile.js'
import { referees, writeSettings, waitForScreen, inWindow, scoreMessage } from './mediaRound.js'

// `court` gives what the test's set-up made: host, windows, devices, db.
export function consoleCourt(court) {
  async function openConsole(settings) {
    const { driver } = court.host
    await writeSettings(driver, settings)
    await driver.executeScript('history.replaceState(null, "", "#/score"); location.reload()')
    await sleep(300)
    await waitForApp(driver)
    await waitFor(
      () => driver.executeScript('return document.querySelector("[data-status-ws]")?.textContent?.trim() === "OPEN"'),
      {
        timeout: 15000,
        what: 'the console online',
      },
    )
    await waitFor(() => driver.executeScript('return !!document.querySelector("[data-console]")'), {
      timeout: 15000,
      what: 'the console',
    })
  }

  async function clickOn(selector) {
    const element = await waitFor(
      async () => {
        const [found] = await court.host.driver.findElements(By.css(selector))
        return found && (await found.isDisplayed()) ? found : null
      },
      { timeout: 15000, what: selector },
    )
    await element.click()
  }

  const codes = { single: 10, first: 11, second: 12 }

  // The play button of a participant's row ("single", "first" or "second"), then " Setuju ".
  async function play(row, kind = 'single') {
    const before = await court.host.driver.executeScript('return localStorage.getItem("activeInCourtPersist")')
    await clickOn(`tr[data-participant="${row.id_participant}"] [data-play="${kind}"]`)
    // A press while the dialog still zooms in can land beside its button and leave it open.
    await waitFor(
      () =>
        court.host.driver.executeScript(
          'const d = document.querySelector("[role=alertdialog]"); return !!d && d.getAnimations({ subtree: true }).every((a) => a.playState !== "running")',
        ),
      { what: 'the confirmation dialog open' },
    )
    await clickOn('[role="alertdialog"] [data-action="confirm"]')
    await waitFor(() => court.host.driver.executeScript('return !document.querySelector("[role=alertdialog]")'), {
      what: 'the dialog closed',
    })
    await waitFor(
      async () => {
        const text = await court.host.driver.executeScript('return localStorage.getItem("activeInCourtPersist")')
        const [first] = JSON.parse(text ?? '[]')
        // Called again with the same code, the row comes back with its new scores, or as it was.
        return (
          first?.id_participant === row.id_participant &&
          first.active_in_court === codes[kind] &&
          (text !== before || kind === 'single')
        )
      },
      { what: `${row.participant_name} on the mat` },
    )
    for (const w of court.windows) await waitForScreen(court.host.driver, w, 'enter')
    // The rows reach the media court.windows a moment after the stop of the show.
    await sleep(300)
  }

  async function startShow() {
    await clickOn('[data-action="start-show"]')
    for (const w of court.windows) await waitForScreen(court.host.driver, w, 'live')
  }

  // One message per referee, 150 ms apart, as three court.devices send them.
  async function sendMarks(row, marks, typeScore) {
    for (const [i, device] of court.devices.entries()) {
      if (!marks[i]) continue
      device.send(scoreMessage(referees[i].id, row.id_participant, 1, marks[i], typeScore))
      await sleep(150)
    }
  }
  const storedRow = (row) =>
    sqlite(
      court.db,
      `SELECT final_score, first_score, second_score FROM participant_score WHERE participant_id = '${row.id_participant}' AND order_round = 1`,
    )
  const writesOf = (row) =>
    sqlite(
      court.db,
      `SELECT ifnull(final_score, '') || '/' || ifnull(first_score, '') || '/' || ifnull(second_score, '') FROM score_writes WHERE participant_id = '${row.id_participant}'`,
    )
      .split('\n')
      .filter((line) => line !== '')
  // Every write of the row, by either window, with these values only (a window
  // that reads the call's details writes the same row again).
  function onlyWrites(row, ...allowed) {
    const writes = writesOf(row)
    assert.ok(writes.length >= 2 && writes.every((w) => allowed.includes(w)), `${row.participant_name}: ${writes.join(' ')}`)
  }
  const untilStored = (row, text, what) => waitFor(() => storedRow(row) === text, { timeout: 10000, what })

  async function everyWindow(check) {
    for (const w of court.windows) await inWindow(court.host.driver, w, check)
  }

  return { openConsole, clickOn, codes, play, startShow, sendMarks, storedRow, writesOf, onlyWrites, untilStored, everyWindow }
}
