import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { Key } from 'selenium-webdriver'
import { startXvfb, startHost, waitForApp, waitFor, inPage } from '../lib/harness.js'
import {
  clickOn,
  databaseOf,
  find,
  participantWorkbook,
  recordEventAndOpenParticipants,
  sqlite,
  toastTexts,
  uploadFile,
  waitForToast,
} from '../lib/participants.js'

let xvfb
let host
let db

before(async () => {
  xvfb = await startXvfb()
  host = await startHost({ display: xvfb.display })
  await waitForApp(host.driver)
  await waitFor(() => host.driver.executeScript('return !!document.querySelector("[data-page=event]")'), { what: 'the event page' })
  db = databaseOf(host.home)
  await recordEventAndOpenParticipants(host.driver)
})

after(async () => {
  await host?.stop()
  await xvfb?.stop()
})

const driver = () => host.driver
const eventId = () => sqlite(db, 'SELECT id FROM event_detail')
const storedCount = () => Number(sqlite(db, 'SELECT count(*) FROM participant_detail'))
const firstRowName = () =>
  driver().executeScript(
    'return document.querySelector(".tabulator-row [tabulator-field=participant_name]")?.textContent ?? null',
  )

test('a 200-row workbook lands in the current event, the grid and the database', async () => {
  const path = participantWorkbook(host.home.home, 200)
  await uploadFile(driver(), path)
  await waitForToast(driver(), 'file berhasil di upload')
  assert.equal(storedCount(), 200)
  assert.equal(sqlite(db, 'SELECT DISTINCT event_id FROM participant_detail'), eventId())
  assert.equal(sqlite(db, "SELECT participant_no || '|' || participant_club || '|' || participant_class FROM participant_detail WHERE participant_name = 'Peserta 7'"), '7|Klub 0|Kelas 2')
  // The grid shows the reloaded list (the store keeps it in shared storage too).
  await waitFor(async () => (await firstRowName()) !== null, { what: 'grid rows' })
  // The shared copy is written after the grid's list, so it is waited for.
  await waitFor(
    async () => (await inPage(driver(), 'return JSON.parse(localStorage.getItem("participants") ?? "[]").length')) === 200,
    { what: 'the 200 rows in shared storage' },
  )
  // The sheet leaves after its closing animation.
  await waitFor(() => driver().executeScript('return !document.querySelector("[data-upload-sheet]")'), { what: 'the sheet to close' })
})

test('an edited cell is stored by "Simpan" and comes back after a reload', async () => {
  const cell = await find(driver(), '.tabulator-row [tabulator-field=participant_name]')
  const before = await cell.getText()
  await driver().actions().doubleClick(cell).perform()
  const editor = await waitFor(async () => (await cell.findElements({ css: 'input' }))[0], { what: 'the cell editor' })
  // The editor opens with its text selected, so typing replaces it.
  await editor.sendKeys('Nama Baru', Key.ENTER)
  assert.equal(await cell.getText(), 'Nama Baru')
  await clickOn(driver(), '[data-store-edited]')
  await waitForToast(driver(), 'Berhasil menyimpan data peserta')
  assert.equal(sqlite(db, `SELECT count(*) FROM participant_detail WHERE participant_name = 'Nama Baru'`), '1')
  assert.equal(sqlite(db, `SELECT count(*) FROM participant_detail WHERE participant_name = '${before}'`), '0')
  await clickOn(driver(), '[data-reload-participants]')
  await waitFor(async () => {
    const names = await driver().executeScript(
      'return [...document.querySelectorAll(".tabulator-row [tabulator-field=participant_name]")].map((c) => c.textContent)',
    )
    return names.includes('Nama Baru')
  }, { what: 'the stored name after the reload' })
  assert.equal(storedCount(), 200)
})

test('deleting two selected rows takes their scores along', async () => {
  const ids = await driver().executeScript(
    'return JSON.parse(localStorage.getItem("participants")).slice(0, 2).map((row) => row.id_participant)',
  )
  const event = eventId()
  for (const id of ids) {
    sqlite(db, `INSERT INTO participant_score (participant_id, event_id, order_round, final_score) VALUES ('${id}', '${event}', 1, 8.5)`)
    sqlite(
      db,
      `INSERT INTO participant_score_detail (participant_id, event_id, order_round, key_label, user_id, label_score, value_score) VALUES ('${id}', '${event}', 1, 'accuracy_score', '123456', 'Accuracy', 3)`,
    )
  }
  // The grid may still be drawing the reloaded list.
  const headers = await waitFor(
    async () => {
      const found = await driver().findElements({ css: '.tabulator-row .tabulator-row-header' })
      return found.length >= 2 ? found : null
    },
    { what: "the rows' selection cells" },
  )
  await headers[0].click()
  await headers[1].click()
  await clickOn(driver(), '[data-delete-selected]')
  const lines = await waitFor(
    () => driver().executeScript('return [...document.querySelectorAll("[data-delete-dialog] li")].map((li) => li.textContent)'),
    { what: 'the delete confirmation' },
  )
  assert.equal(lines.length, 2)
  await clickOn(driver(), '[data-delete-dialog] [data-confirm]')
  await waitFor(() => storedCount() === 198, { what: 'two participants gone' })
  const quoted = ids.map((id) => `'${id}'`).join(',')
  assert.equal(sqlite(db, `SELECT count(*) FROM participant_detail WHERE id_participant IN (${quoted})`), '0')
  assert.equal(sqlite(db, `SELECT count(*) FROM participant_score WHERE participant_id IN (${quoted})`), '0')
  assert.equal(sqlite(db, `SELECT count(*) FROM participant_score_detail WHERE participant_id IN (${quoted})`), '0')
  await waitFor(
    () => inPage(driver(), 'return JSON.parse(localStorage.getItem("participants")).length').then((n) => n === 198),
    { what: 'the reloaded list' },
  )
})

test('the drop area takes one dropped file, refuses two, and thickens its border while dragging', async () => {
  await clickOn(driver(), '[data-upload-template]')
  await waitFor(() => driver().executeScript('return !!document.querySelector("[data-chosen-file]")'), { what: 'the sheet' })
  await clickOn(driver(), '[data-clear-file]')
  const result = await inPage(
    driver(),
    `const area = () => document.querySelector('[data-drop-area]')
     const transfer = (names) => { const t = new DataTransfer(); for (const n of names) t.items.add(new File(['x'], n)); return t }
     const tick = () => new Promise((r) => setTimeout(r, 50))
     const out = {}
     const two = transfer(['a.xlsx', 'b.xlsx'])
     const over = new DragEvent('dragover', { bubbles: true, cancelable: true, dataTransfer: two })
     area().dispatchEvent(over)
     await tick()
     out.overPrevented = over.defaultPrevented
     out.dragging = area().className
     area().dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: two }))
     await tick()
     out.afterTwo = !!document.querySelector('[data-chosen-file]')
     out.resting = area().className
     area().dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: transfer(['satu.xlsx']) }))
     await tick()
     out.chosen = document.querySelector('[data-chosen-file]')?.textContent ?? null
     return out`,
  )
  assert.equal(result.overPrevented, true)
  assert.match(result.dragging, /\bborder-4\b/)
  assert.equal(result.afterTwo, false)
  assert.match(result.resting, /\bborder-2\b/)
  assert.match(result.chosen, /satu\.xlsx/)
  assert.deepEqual((await toastTexts(driver())).filter((t) => /gagal/i.test(t)), [])
})
