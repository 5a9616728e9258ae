// Import benchmark: a workbook of N participants, from the press of "Upload File"
// to the reloaded grid showing its rows, in the real host under Xvfb.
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

function median(xs) {
  const s = [...xs].sort((a, b) => a - b)
  return s[Math.floor(s.length / 2)]
}

const xvfb = await startXvfb()
const times = []
try {
  const host = await startHost({ display: xvfb.display })
  try {
    const { driver } = host
    await waitForApp(driver, 30000)
    // One timed import runs inside a single page script.
    await driver.manage().setTimeouts({ script: 600000 })
    await waitFor(() => driver.executeScript('return !!document.querySelector("[data-page=event]")'), { timeout: 15000 })
    await recordEventAndOpenParticipants(driver)
    const db = databaseOf(host.home)
    const path = participantWorkbook(host.home.home, count)
    for (let i = 0; i < runs; i++) {
      // Start from an empty event and an empty grid each time.
      sqlite(db, 'DELETE FROM participant_detail')
      await clickOn(driver, '[data-reload]')
      await waitFor(() => driver.executeScript('return !document.querySelector(".tabulator-row")'), { timeout: 15000 })
      await clickOn(driver, '[data-upload-template]')
      const input = await waitFor(async () => (await driver.findElements(By.css('[data-file-input]')))[0])
      if (i === 0) await input.sendKeys(path)
      await waitFor(() => driver.executeScript('return !!document.querySelector("[data-chosen-file]")'))
      const ms = await inPage(
        driver,
        `const started = performance.now()
         document.querySelector('[data-upload-file]').click()
         const limit = started + 600000
         while (!document.querySelector('.tabulator-row')) {
           if (performance.now() > limit) throw new Error('no rows after 600 s')
           await new Promise((r) => requestAnimationFrame(r))
         }
         return performance.now() - started`,
      )
      const stored = Number(sqlite(db, 'SELECT count(*) FROM participant_detail'))
      if (stored !== count) throw new Error(`stored ${stored} rows, expected ${count}`)
      times.push(ms)
      await waitFor(() => driver.executeScript('return !document.querySelector("[data-upload-sheet]")'))
    }
  } finally {
    await host.stop()
  }
} finally {
  await xvfb.stop()
}

console.log(`participant import of ${count} rows, "Upload File" to the reloaded grid (${runs} runs)`)
console.log(`  median ${median(times).toFixed(0)} ms   min ${Math.min(...times).toFixed(0)} ms   max ${Math.max(...times).toFixed(0)} ms`)
console.log(`  ${(count / (median(times) / 1000)).toFixed(0)} rows/s`)
