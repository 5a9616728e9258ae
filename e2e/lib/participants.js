// Helpers for the event and participant pages in the real host.
import { writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { execFileSync } from 'node:child_process'
import XLSX from '@e965/xlsx'
import { By } from 'selenium-webdriver'
import { waitFor } from './harness.js'

export { By }

export const databaseOf = (home) => join(home.env.XDG_DATA_HOME, 'tavrel', 'tavrel.db')

export function sqlite(db, sql) {
  return execFileSync('sqlite3', ['-cmd', '.timeout 5000', db, sql], { encoding: 'utf8' }).trim()
}

// A workbook of `count` participants in the template's layout, written into `folder`.
export function participantWorkbook(folder, count, name = 'peserta.xlsx') {
  const rows = [['No', 'Nama Peserta', 'Nama Klub', 'Klasifikasi']]
  for (let i = 1; i <= count; i++) rows.push([i, `Peserta ${i}`, `Klub ${i % 7}`, `Kelas ${i % 5}`])
  const book = XLSX.utils.book_new()
  XLSX.utils.book_append_sheet(book, XLSX.utils.aoa_to_sheet(rows), 'Data')
  const path = join(folder, name)
  writeFileSync(path, XLSX.write(book, { type: 'buffer', bookType: 'xlsx' }))
  return path
}

export const find = (driver, css) => driver.findElement(By.css(css))

export async function clickOn(driver, css) {
  const element = await waitFor(async () => {
    const found = await driver.findElements(By.css(css))
    return found[0] && (await found[0].isDisplayed()) ? found[0] : null
  }, { what: css })
  await element.click()
  return element
}

export function toastTexts(driver) {
  return driver.executeScript('return [...document.querySelectorAll("[data-sonner-toast]")].map((t) => t.textContent)')
}

export function waitForToast(driver, text, timeout = 20000) {
  return waitFor(async () => (await toastTexts(driver)).some((t) => t.includes(text)), { timeout, what: `the toast "${text}"` })
}

// Records the first event through the event page, then opens the participant page.
export async function recordEventAndOpenParticipants(driver, name = 'Kejuaraan Uji') {
  await driver.executeScript('location.hash = "#/event"')
  await clickOn(driver, '[data-add-event]')
  await (await find(driver, '[data-event-name]')).sendKeys(name)
  await clickOn(driver, '[data-save-event]')
  await waitFor(() => driver.executeScript('return !!document.querySelector("[data-summary=participants]")'), {
    what: 'the summary cards',
  })
  await driver.executeScript('location.hash = "#/participants"')
  await waitFor(() => driver.executeScript('return !!document.querySelector("[data-grid] .tabulator-tableholder")'), {
    timeout: 15000,
    what: 'the participant grid',
  })
}

// Chooses a file through the sheet's file input and presses "Upload File".
export async function uploadFile(driver, path) {
  await clickOn(driver, '[data-upload-template]')
  const input = await waitFor(async () => (await driver.findElements(By.css('[data-file-input]')))[0], { what: 'the file input' })
  await input.sendKeys(path)
  await waitFor(() => driver.executeScript('return !!document.querySelector("[data-chosen-file]")'), { what: 'the chosen file' })
  await clickOn(driver, '[data-upload-file]')
}
