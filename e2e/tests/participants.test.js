import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { Key } from 'selenium-webdriver'
import { startXvfb, startHost, waitForApp, waitFor, inPage } from '../lib/harness.js'
import {
  clickOn,
  find,
  participantWorkbook,
  recordEventAndOpenParticipants,
  toastTexts,
  uploadFile,
  waitForToast,
} from '../lib/participants.js'
import { databaseOf, sqlite } from '../lib/databaseFile.js'

let xvfb
let host
let db

before(async () => {
  xvfb = await startXvfb()
  host = await startHost({ display: xvfb.display })
  await waitForApp(host.driver)
  await waitFor(() => host.driver.executeScript('return !!document.querySelector("[data-page=event]")'), {
    what: 'the event page',
  })
  db = databaseOf(host.home)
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

const doubleClick = (element) => driver().actions().doubleClick(element).perform()
const gridNames = () =>
  driver().executeScript(
    'return [...document.querySelectorAll(".tabulator-row [tabulator-field=participant_name]")].map((c) => c.textContent)',
  )
const sharedCount = () => inPage(driver(), 'return JSON.parse(localStorage.getItem("participants") ?? "[]").length')
const sheetClosed = () =>
  waitFor(() => driver().executeScript('return !document.querySelector("[data-upload-sheet]")'), { what: 'the sheet to close' })

test('a double press of "Simpan Pengaturan" with no event stored creates one event', async () => {
  await recordEventAndOpenParticipants(driver(), 'Kejuaraan Uji', doubleClick)
  assert.equal(sqlite(db, 'SELECT count(*) FROM event_detail'), '1')
})

test('a 5,000-row workbook, "Upload File" pressed twice, is stored once and shown', async () => {
  const path = participantWorkbook(host.home.home, 5000)
  await uploadFile(driver(), path, doubleClick)
  await waitForToast(driver(), 'file berhasil di upload', 60000)
  assert.equal(storedCount(), 5000)
  assert.equal(sqlite(db, 'SELECT DISTINCT event_id FROM participant_detail'), eventId())
  assert.equal(
    sqlite(
      db,
      "SELECT participant_no || '|' || participant_club || '|' || participant_class FROM participant_detail WHERE participant_name = 'Peserta 7'",
    ),
    '7|Klub 0|Kelas 2',
  )
  // The grid shows the reloaded list (the store keeps it in shared storage too).
  await waitFor(async () => (await firstRowName()) !== null, { what: 'grid rows' })
  await waitFor(async () => (await sharedCount()) === 5000, { what: 'the 5,000 rows in shared storage' })
  await sheetClosed()
  assert.equal(storedCount(), 5000)
})

test('an edited cell is stored by "Simpan" and comes back after a reload', async () => {
  const cell = await find(driver(), '.tabulator-row [tabulator-field=participant_name]')
  const before = await cell.getText()
  await driver().actions().doubleClick(cell).perform()
  const editor = await waitFor(async () => (await cell.findElements({ css: 'input' }))[0], { what: 'the cell editor' })
  // The editor opens with its text selected, so typing replaces it.
  await editor.sendKeys('Nama Baru', Key.ENTER)
  assert.equal(await cell.getText(), 'Nama Baru')
  // The other windows see the edit through shared storage before it is stored.
  await waitFor(() => inPage(driver(), 'return localStorage.getItem("participants").includes("Nama Baru")'), {
    what: 'the edit in shared storage',
  })
  await clickOn(driver(), '[data-store-edited]')
  await waitForToast(driver(), 'Berhasil menyimpan data peserta')
  assert.equal(sqlite(db, `SELECT count(*) FROM participant_detail WHERE participant_name = 'Nama Baru'`), '1')
  assert.equal(sqlite(db, `SELECT count(*) FROM participant_detail WHERE participant_name = '${before}'`), '0')
  await clickOn(driver(), '[data-reload-participants]')
  await waitFor(async () => (await gridNames()).includes('Nama Baru'), { what: 'the stored name after the reload' })
  assert.equal(storedCount(), 5000)
})

test('deleting two selected rows takes their scores along', async () => {
  const ids = await driver().executeScript(
    'return JSON.parse(localStorage.getItem("participants")).slice(0, 2).map((row) => row.id_participant)',
  )
  const event = eventId()
  for (const id of ids) {
    sqlite(
      db,
      `INSERT INTO participant_score (participant_id, event_id, order_round, final_score) VALUES ('${id}', '${event}', 1, 8.5)`,
    )
    sqlite(
      db,
      `INSERT INTO participant_score_detail (participant_id, event_id, order_round, key_label, user_id, label_score, value_score) VALUES ('${id}', '${event}', 1, 'accuracy_score', '123456', 'Accuracy', 3)`,
    )
  }
  // The grid may still be drawing the reloaded list, which drops a selection:
  // the first two rows are selected again until the selection holds.
  await waitFor(
    () =>
      inPage(
        driver(),
        `const selected = () => document.querySelectorAll('.tabulator-row.tabulator-selected').length
         if (selected() === 0) {
           const headers = document.querySelectorAll('.tabulator-row .tabulator-row-header')
           if (headers.length < 2) return false
           headers[0].click()
           headers[1].click()
         }
         await new Promise((r) => setTimeout(r, 300))
         return selected() === 2 && !!document.querySelector('[data-delete-selected]')`,
      ),
    { what: 'two selected rows' },
  )
  await clickOn(driver(), '[data-delete-selected]')
  const lines = await waitFor(
    () => driver().executeScript('return [...document.querySelectorAll("[data-delete-dialog] li")].map((li) => li.textContent)'),
    { what: 'the delete confirmation' },
  )
  assert.equal(lines.length, 2)
  await clickOn(driver(), '[data-delete-dialog] [data-confirm]')
  await waitFor(() => storedCount() === 4998, { what: 'two participants gone' })
  const quoted = ids.map((id) => `'${id}'`).join(',')
  assert.equal(sqlite(db, `SELECT count(*) FROM participant_detail WHERE id_participant IN (${quoted})`), '0')
  assert.equal(sqlite(db, `SELECT count(*) FROM participant_score WHERE participant_id IN (${quoted})`), '0')
  assert.equal(sqlite(db, `SELECT count(*) FROM participant_score_detail WHERE participant_id IN (${quoted})`), '0')
  await waitFor(() => sharedCount().then((n) => n === 4998), { what: 'the reloaded list' })
})

test('"Simpan" of a participant deleted meanwhile shows the error toast and reports nothing stored', async () => {
  const cell = await waitFor(
    async () => (await driver().findElements({ css: '.tabulator-row [tabulator-field=participant_club]' }))[0],
    {
      what: 'a club cell',
    },
  )
  const id = await driver().executeScript('return JSON.parse(localStorage.getItem("participants"))[0].id_participant')
  await driver().actions().doubleClick(cell).perform()
  const editor = await waitFor(async () => (await cell.findElements({ css: 'input' }))[0], { what: 'the cell editor' })
  await editor.sendKeys('Klub Hilang', Key.ENTER)
  sqlite(db, `DELETE FROM participant_detail WHERE id_participant = '${id}'`)
  const successes = async () => (await toastTexts(driver())).filter((t) => t.includes('Berhasil menyimpan')).length
  const before = await successes()
  await clickOn(driver(), '[data-store-edited]')
  await waitForToast(driver(), 'Gagal menyimpan data peserta')
  assert.ok((await successes()) <= before, 'no success toast for the edit')
  assert.equal(sqlite(db, `SELECT count(*) FROM participant_detail WHERE id_participant = '${id}'`), '0')
  assert.equal(sqlite(db, "SELECT count(*) FROM participant_detail WHERE participant_club = 'Klub Hilang'"), '0')
  // Gone before the later tests, which look for failure toasts of their own.
  await waitFor(async () => !(await toastTexts(driver())).some((t) => /gagal/i.test(t)), {
    timeout: 20000,
    what: 'the error toast to leave',
  })
})

test('a double press of "Submit" stores the participant once', async () => {
  await clickOn(driver(), '[data-participant-sheet=add]')
  const field = (name) => find(driver(), `[data-participant-form] input[name=${name}]`)
  await (await field('participant_no')).sendKeys('9001')
  await (await field('participant_name')).sendKeys('Peserta Sekali')
  await (await field('participant_club')).sendKeys('Klub Tunggal')
  await doubleClick(await find(driver(), '[data-participant-form] [data-submit]'))
  await waitForToast(driver(), 'Peserta berhasil disimpan')
  await waitFor(
    () => driver().executeScript('return !document.querySelector("[data-participant-form] [data-submit]").disabled'),
    {
      what: 'the save to end',
    },
  )
  assert.equal(sqlite(db, "SELECT count(*) FROM participant_detail WHERE participant_name = 'Peserta Sekali'"), '1')
  await driver().actions().sendKeys(Key.ESCAPE).perform()
  await waitFor(() => driver().executeScript('return !document.querySelector("[data-participant-form]")'), {
    what: 'the sheet to close',
  })
})

test('a partial import warns with the exact count of rows not stored', async () => {
  // Every third row has no club, which the database refuses.
  const path = participantWorkbook(host.home.home, 30, 'sebagian.xlsx', (i) =>
    i % 3 === 0 ? [i, `Tanpa Klub ${i}`] : [i, `Sebagian ${i}`, 'Klub', 'Kelas'],
  )
  await uploadFile(driver(), path)
  await waitForToast(driver(), 'File di upload, 10 baris tidak tersimpan')
  assert.equal(sqlite(db, "SELECT count(*) FROM participant_detail WHERE participant_name LIKE 'Sebagian %'"), '20')
  assert.equal(sqlite(db, "SELECT count(*) FROM participant_detail WHERE participant_name LIKE 'Tanpa Klub %'"), '0')
  await sheetClosed()
})

test('"Hapus" of 2,000 selected rows deletes them all and empties the grid', async () => {
  await clickOn(driver(), '[data-empty-event]')
  await clickOn(driver(), '[data-empty-dialog] [data-confirm]')
  await waitFor(() => storedCount() === 0, { what: 'the event emptied' })
  await waitFor(() => driver().executeScript('return !document.querySelector("[data-empty-dialog]")'), {
    what: 'the dialog to close',
  })
  await uploadFile(driver(), participantWorkbook(host.home.home, 2000, 'dua-ribu.xlsx'))
  await waitForToast(driver(), 'file berhasil di upload', 60000)
  await sheetClosed()
  await waitFor(async () => (await sharedCount()) === 2000, { what: 'the 2,000 rows' })
  await clickOn(driver(), '.tabulator-header input[type=checkbox]')
  await clickOn(driver(), '[data-delete-selected]')
  await waitFor(() => driver().executeScript('return document.querySelectorAll("[data-delete-dialog] li").length === 2000'), {
    timeout: 30000,
    what: 'the confirmation of 2,000 rows',
  })
  await clickOn(driver(), '[data-delete-dialog] [data-confirm]')
  await waitFor(() => storedCount() === 0, { timeout: 30000, what: 'the 2,000 rows deleted' })
  await waitFor(async () => (await firstRowName()) === null, { timeout: 30000, what: 'the empty grid' })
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
  assert.deepEqual(
    (await toastTexts(driver())).filter((t) => /gagal/i.test(t)),
    [],
  )
})
