// Helpers for the event and participant pages in the real host.
import { writeFileSync } from 'node:fs'
import { join } from 'node:path'
import XLSX from '@e965/xlsx'
import { By } from 'selenium-webdriver'
import { waitFor } from './harness.js'

export { By }

const participantLine = (i) => [i, `Peserta ${i}`, `Klub ${i % 7}`, `Kelas ${i % 5}`]

// A workbook of `count` participants in the template's layout, written into `folder`;
// `line` makes row i (from 1) of the sheet.
export function participantWorkbook(folder, count, name = 'peserta.xlsx', line = participantLine) {
  const rows = [['No', 'Nama Peserta', 'Nama Klub', 'Klasifikasi']]
  for (let i = 1; i <= count; i++) rows.push(line(i))
  const book = XLSX.utils.book_new()
  XLSX.utils.book_append_sheet(book, XLSX.utils.aoa_to_sheet(rows), 'Data')
  const path = join(folder, name)
  writeFileSync(path, XLSX.write(book, { type: 'buffer', bookType: 'xlsx' }))
  return path
}

export const find = (driver, css) => driver.findElement(By.css(css))

export async function clickOn(driver, css) {
  const element = await waitFor(
    async () => {
      const found = await driver.findElements(By.css(css))
      return found[0] && (await found[0].isDisplayed()) ? found[0] : null
    },
    { what: css },
  )
  await element.click()
  return element
}

export function toastTexts(driver) {
  return driver.executeScript('return [...document.querySelectorAll("[data-sonner-toast]")].map((t) => t.textContent)')
}

export function waitForToast(driver, text, timeout = 20000) {
  return waitFor(async () => (await toastTexts(driver)).some((t) => t.includes(text)), { timeout, what: `the toast "${text}"` })
}

// Records the first event through the event page (`press` clicks "Simpan
// Pengaturan"), then opens the participant page.
export async function recordEventAndOpenParticipants(driver, name = 'Kejuaraan Uji', press = (button) => button.click()) {
  await driver.executeScript('location.hash = "#/event"')
  await clickOn(driver, '[data-add-event]')
  await (await find(driver, '[data-event-name]')).sendKeys(name)
  await press(await find(driver, '[data-save-event]'))
  await waitFor(() => driver.executeScript('return !!document.querySelector("[data-summary=participants]")'), {
    what: 'the summary cards',
  })
  await waitFor(() => driver.executeScript('return !document.querySelector("[data-save-event]").disabled'), {
    what: 'the save to end',
  })
  await driver.executeScript('location.hash = "#/participants"')
  await waitFor(() => driver.executeScript('return !!document.querySelector("[data-grid] .tabulator-tableholder")'), {
    timeout: 15000,
    what: 'the participant grid',
  })
}

// Chooses a file through the sheet's file input (clearing an earlier choice)
// and presses "Upload File" (`press` clicks it).
export async function uploadFile(driver, path, press = (button) => button.click()) {
  await clickOn(driver, '[data-upload-template]')
  await waitFor(() => driver.executeScript('return !!document.querySelector("[data-upload-sheet]")'), { what: 'the sheet' })
  if ((await driver.findElements(By.css('[data-clear-file]'))).length > 0) await clickOn(driver, '[data-clear-file]')
  const input = await waitFor(async () => (await driver.findElements(By.css('[data-file-input]')))[0], { what: 'the file input' })
  await input.sendKeys(path)
  await waitFor(() => driver.executeScript('return !!document.querySelector("[data-chosen-file]")'), { what: 'the chosen file' })
  await press(await find(driver, '[data-upload-file]'))
}
