// Participant list benchmark in the real host under Xvfb, for a workbook of N
// participants, each run from an empty event:
// - import: from the press of "Upload File" to the reloaded grid showing its rows;
// - cell edit: main-thread time of one confirmed cell edit with the N rows shown
//   (the confirming key press to the end of the work it queues: the grid, the
//   store's watchers, the groupings, the class panel and the shared copy in
//   local storage), and whether local storage then holds the edited value;
// - "Hapus" of all N rows: from the dialog's "Hapus" to the reloaded, empty grid.
// Run: node bench/participants/import.mjs [runs] [rows]   (needs a built tree; make bench)
import { startXvfb, startHost, waitForApp, waitFor, inPage } from '../../e2e/lib/harness.js'
import {
  clickOn,
  databaseOf,
  participantWorkbook,
  recordEventAndOpenParticipants,
  sqlite,
  By,
} from '../../e2e/lib/participants.js'

const runs = Number(process.argv[2] ?? 3)
const count = Number(process.argv[3] ?? 5000)
const limitMs = 600000

function median(xs) {
  const s = [...xs].sort((a, b) => a - b)
  return s[Math.floor(s.length / 2)]
}

const untilNoRows = `
  const limit = started + ${limitMs}
  while (document.querySelector('.tabulator-row')) {
    if (performance.now() > limit) throw new Error('rows still shown after ${limitMs / 1000} s')
    await new Promise((r) => requestAnimationFrame(r))
  }`

async function importRun(driver, db, path, first) {
  sqlite(db, 'DELETE FROM participant_detail')
  await clickOn(driver, '[data-reload-participants]')
  await waitFor(() => driver.executeScript('return !document.querySelector(".tabulator-row")'), { timeout: 15000 })
  await clickOn(driver, '[data-upload-template]')
  const input = await waitFor(async () => (await driver.findElements(By.css('[data-file-input]')))[0])
  if (first) await input.sendKeys(path)
  await waitFor(() => driver.executeScript('return !!document.querySelector("[data-chosen-file]")'))
  const ms = await inPage(
    driver,
    `const started = performance.now()
     document.querySelector('[data-upload-file]').click()
     const limit = started + ${limitMs}
     while (!document.querySelector('.tabulator-row')) {
       if (performance.now() > limit) throw new Error('no rows after ${limitMs / 1000} s')
       await new Promise((r) => requestAnimationFrame(r))
     }
     return performance.now() - started`,
  )
  const stored = Number(sqlite(db, 'SELECT count(*) FROM participant_detail'))
  if (stored !== count) throw new Error(`stored ${stored} rows, expected ${count}`)
  await waitFor(() => driver.executeScript('return !document.querySelector("[data-upload-sheet]")'), { timeout: 15000 })
  return ms
}

// The edit's own work ends when a task queued right after the key press runs:
// by then every microtask it queued (the store's flush included) has run.
async function cellEditRun(driver, run) {
  const cell = await waitFor(
    async () => (await driver.findElements(By.css('.tabulator-row [tabulator-field=participant_name]')))[0],
  )
  await driver.actions().doubleClick(cell).perform()
  await waitFor(async () => (await cell.findElements(By.css('input')))[0], { what: 'the cell editor' })
  const text = `Nama Bench ${run}`
  const ms = await inPage(
    driver,
    `const input = document.querySelector('.tabulator-row [tabulator-field=participant_name] input')
     input.value = a[0]
     const started = performance.now()
     input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }))
     await new Promise((r) => { const c = new MessageChannel(); c.port1.onmessage = r; c.port2.postMessage(0) })
     return performance.now() - started`,
    text,
  )
  const shared = await driver.executeScript('return (localStorage.getItem("participants") ?? "").includes(arguments[0])', text)
  if (!shared) throw new Error('the edited value did not reach local storage')
  return ms
}

async function deleteAllRun(driver, db) {
  const header = await waitFor(async () => (await driver.findElements(By.css('.tabulator-header input[type=checkbox]')))[0], {
    what: 'the header checkbox',
  })
  await header.click()
  await clickOn(driver, '[data-delete-selected]')
  await waitFor(() => driver.executeScript('return !!document.querySelector("[data-delete-dialog] [data-confirm]")'), {
    timeout: 30000,
  })
  const ms = await inPage(
    driver,
    `const started = performance.now()
     document.querySelector('[data-delete-dialog] [data-confirm]').click()
     ${untilNoRows}
     return performance.now() - started`,
  )
  const stored = Number(sqlite(db, 'SELECT count(*) FROM participant_detail'))
  if (stored !== 0) throw new Error(`${stored} rows left after "Hapus"`)
  return ms
}

const xvfb = await startXvfb()
const imports = []
const edits = []
const deletes = []
try {
  const host = await startHost({ display: xvfb.display })
  try {
    const { driver } = host
    await waitForApp(driver, 30000)
    // One timed step runs inside a single page script.
    await driver.manage().setTimeouts({ script: limitMs })
    await waitFor(() => driver.executeScript('return !!document.querySelector("[data-page=event]")'), { timeout: 15000 })
    await recordEventAndOpenParticipants(driver)
    const db = databaseOf(host.home)
    const path = participantWorkbook(host.home.home, count)
    for (let i = 0; i < runs; i++) {
      imports.push(await importRun(driver, db, path, i === 0))
      edits.push(await cellEditRun(driver, i))
      deletes.push(await deleteAllRun(driver, db))
    }
  } finally {
    await host.stop()
  }
} finally {
  await xvfb.stop()
}

const line = (xs) =>
  `median ${median(xs).toFixed(0)} ms   min ${Math.min(...xs).toFixed(0)} ms   max ${Math.max(...xs).toFixed(0)} ms`
console.log(`participant lists of ${count} rows (${runs} runs)`)
console.log(`  import, "Upload File" to the reloaded grid:        ${line(imports)}   target <= 2000 ms`)
console.log(`  one confirmed cell edit, main-thread time:         ${line(edits)}   target <= 50 ms`)
console.log(`  "Hapus" of all rows, to the reloaded empty grid:   ${line(deletes)}   target <= 1000 ms`)
