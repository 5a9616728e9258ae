// The score console as an operator runs a court: rounds scored by scripted
// referee devices, their " Detail " dialogs on the same page (a correction, a
// battle round), and the participant table's buttons at the window sizes used.
import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { mkdirSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { By } from 'selenium-webdriver'
import { startXvfb, startHost, waitForApp, waitFor, inPage, sleep } from '../lib/harness.js'
import {
  eventId,
  participant,
  seedEvent,
  writeSettings,
  openMediaWindow,
  inWindow,
  scoreMessage,
  refereeDevices,
} from '../lib/mediaRound.js'

const referees = [
  { id: '100001', name: 'Referee A' },
  { id: '100002', name: 'Referee B' },
]
// Long enough names and clubs to need the table's room.
const rows = [1, 2, 3].map((n) => ({
  ...participant(n, 'kadet putra'),
  participant_name: ['Ayu Lestari Wulandari', 'Bima Satria Nugroho', 'Citra Kirana Dewi'][n - 1],
  participant_club: ['Garuda Taekwondo Club', 'Elang Perkasa Dojang', 'Rajawali Sakti'][n - 1],
}))
const [ayu, bima, citra] = rows

let xvfb
let host
let driver
let devices = []
let main
let media

before(async () => {
  xvfb = await startXvfb({ wm: true })
  host = await startHost({ display: xvfb.display })
  driver = host.driver
  await waitForApp(driver)
  await waitFor(() => driver.executeScript('return localStorage.getItem("useDirectDB") === "true"'), { what: 'the database' })
  await seedEvent(driver, rows)
  await writeSettings(driver, {
    id_event: eventId,
    classifiedChoice: 'KADET PUTRA',
    refereeList: referees,
    modeScoring: 'tkd-poomsae-single',
    orderRound: 1,
    showRangking: 'no',
    sideBarOpen: false,
  })
  await driver.executeScript('history.replaceState(null, "", "#/score"); location.reload()')
  await sleep(300)
  await waitForApp(driver)
  await waitFor(() => driver.executeScript('return !!document.querySelector("[data-console]")'), {
    timeout: 15000,
    what: 'the console',
  })
  main = await driver.getWindowHandle()
  media = await openMediaWindow(driver)
  devices = await refereeDevices(referees.length)
})

after(async () => {
  for (const device of devices) device.close()
  await host?.stop()
  await xvfb?.stop()
})

const sqlRows = async (query, values = []) => {
  const db = await inPage(
    driver,
    'return "sqlite:" + (await window.__TAVREL_INTERNALS__.invoke("path|resolve_directory", { directory: "Data" })) + "/tavrel/tavrel.db"',
  )
  return inPage(
    driver,
    'return window.__TAVREL_INTERNALS__.invoke("sql|select", { db: a[0], query: a[1], values: a[2] })',
    db,
    query,
    values,
  )
}

async function press(selector) {
  const element = await waitFor(
    async () => {
      const found = await driver.findElements(By.css(selector))
      return found.length > 0 && (await found[0].isDisplayed()) ? found[0] : null
    },
    { what: selector },
  )
  // Clear of the sticky header.
  await driver.executeScript('arguments[0].scrollIntoView({ block: "center" })', element)
  await element.click()
}

const confirm = () => press('[role="alertdialog"] [data-action="confirm"]')

// The rows of the open detail dialog, cell by cell.
const dialogCells = () =>
  driver.executeScript(
    'return [...document.querySelectorAll("[data-dialog=score-detail] tbody tr")].map((tr) => [...tr.querySelectorAll("td")].map((td) => td.textContent))',
  )
const closeDialog = async () => {
  const close = await waitFor(
    async () => {
      for (const button of await driver.findElements(By.css('[data-dialog="score-detail"] button')))
        if ((await button.getText()).trim() === 'Tutup') return button
      return null
    },
    { what: 'the " Tutup " button' },
  )
  await close.click()
  await waitFor(async () => (await driver.findElements(By.css('[data-dialog="score-detail"]'))).length === 0, {
    what: 'the dialog to close',
  })
}

// Each referee device sends its marks for one participant.
async function scoreRound(participantRow, marks, typeScore) {
  for (const [index, device] of devices.entries()) {
    device.send(scoreMessage(referees[index].id, participantRow.id_participant, 1, marks[index], typeScore))
    await waitFor(
      async () =>
        (
          await sqlRows('SELECT count(*) AS n FROM participant_score_detail WHERE participant_id = $1 AND user_id = $2', [
            participantRow.id_participant,
            referees[index].id,
          ])
        )[0].n === Object.keys(marks[index]).length,
      { what: 'the stored marks' },
    )
  }
}

async function startShow() {
  await press('[data-action="start-show"]')
  await waitFor(() => driver.executeScript('return localStorage.getItem("beginScoring") === "true"'), { what: 'the show' })
  await inWindow(driver, media, () =>
    waitFor(() => driver.executeScript('return !!document.querySelector("[data-board=live]")'), {
      what: 'the live board on the media window',
    }),
  )
}

const roundLineOf = (row) =>
  driver.executeScript(
    'return [...document.querySelectorAll(`tr[data-participant="${arguments[0]}"] [data-round-line]`)].map((line) => line.textContent)',
    row.id_participant,
  )

test('a scored round: its " Detail " shows the marks on the same page, and a re-sent correction once, with its newest value', async () => {
  await press(`tr[data-participant="${ayu.id_participant}"] [data-play="single"]`)
  await confirm()
  await waitFor(
    () => driver.executeScript('return JSON.parse(localStorage.getItem("activeInCourtPersist") || "[]").length === 1'),
    {
      what: 'the call',
    },
  )
  await startShow()
  await scoreRound(ayu, [
    { accuracy_score: 3.5, presentation_score: 5.0 },
    { accuracy_score: 3.0, presentation_score: 4.5 },
  ])
  // The media window stores the round score; the shared rows bring it to the console's table.
  await waitFor(async () => (await roundLineOf(ayu)).length === 1, { timeout: 15000, what: "Ayu's round score" })

  await press(`tr[data-participant="${ayu.id_participant}"] [data-action="score-detail"]`)
  await waitFor(async () => (await dialogCells()).length === 2, { what: 'the marks in the dialog' })
  assert.deepEqual(await dialogCells(), [
    ['Referee A', '3.50', '5.00', ''],
    ['Referee B', '3.00', '4.50', ''],
  ])

  // Referee A corrects the accuracy mark while the dialog is open.
  devices[0].send(scoreMessage(referees[0].id, ayu.id_participant, 1, { accuracy_score: 3.8, presentation_score: 5.0 }))
  await waitFor(async () => (await dialogCells())[0]?.[1] === '3.80', { what: 'the corrected mark' })
  assert.deepEqual(await dialogCells(), [
    ['Referee A', '3.80', '5.00', ''],
    ['Referee B', '3.00', '4.50', ''],
  ])
  await closeDialog()

  // Opened again: still one value per referee and key.
  await press(`tr[data-participant="${ayu.id_participant}"] [data-action="score-detail"]`)
  await waitFor(async () => (await dialogCells()).length === 2, { what: 'the marks in the dialog' })
  assert.deepEqual(await dialogCells(), [
    ['Referee A', '3.80', '5.00', ''],
    ['Referee B', '3.00', '4.50', ''],
  ])
  await closeDialog()
})

test('a battle: the preview keeps every message\'s marks, and a battle round\'s " Detail " shows them', async () => {
  await press('[data-action="stop-show"]')
  await chooseMode('tkd-poomsae-battle')
  for (const row of [bima, citra]) await press(`tr[data-participant="${row.id_participant}"] [data-battle-tick]`)
  await press('[data-action="begin-battle"]')
  await confirm()
  await waitFor(
    () => driver.executeScript('return JSON.parse(localStorage.getItem("activeInCourtPersist") || "[]").length === 2'),
    {
      what: 'the battle call',
    },
  )
  await startShow()

  // Unswapped, the second ticked (Citra) stands on the left.
  const previewMarks = () =>
    driver.executeScript(`return [...document.querySelectorAll('[data-card="mini-media"] [data-referee-row]')].map((row) =>
      [...row.querySelectorAll('[data-side][data-key]')].map((cell) => cell.textContent.trim()).join(' '))`)
  await scoreRound(bima, [
    { accuracy_score: 3.1, presentation_score: 4.1 },
    { accuracy_score: 3.2, presentation_score: 4.2 },
  ])
  await scoreRound(citra, [
    { accuracy_score: 2.1, presentation_score: 5.1 },
    { accuracy_score: 2.2, presentation_score: 5.2 },
  ])
  await waitFor(async () => (await previewMarks()).join('|') === '2.10 5.10 3.10 4.10|2.20 5.20 3.20 4.20', {
    what: "every message's marks on the preview",
  }).catch(async (error) => {
    assert.fail(`${error.message}: ${JSON.stringify(await previewMarks())}`)
  })

  await waitFor(async () => (await roundLineOf(bima)).length === 1, { timeout: 15000, what: "Bima's round score" })
  await press(`tr[data-participant="${bima.id_participant}"] [data-action="score-detail"]`)
  await waitFor(async () => (await dialogCells()).length === 2, { what: 'the marks in the dialog' })
  assert.deepEqual(await dialogCells(), [
    ['Referee A', '3.10', '4.10', ''],
    ['Referee B', '3.20', '4.20', ''],
  ])
  await closeDialog()
  await waitFor(async () => (await roundLineOf(citra)).length === 1, { timeout: 15000, what: "Citra's round score" })
})

// Every button of the participant table and its battle bar: inside the window,
// inside the table's own scrolling box as it stands, and the element found at its centre.
const buttonsOutOfView = () =>
  driver.executeScript(`
    const table = document.querySelector('[data-participants-in-score]')
    const box = table.querySelector('[data-slot="table"]')
    const out = []
    for (const button of table.querySelectorAll('button')) {
      const rowTop = button.getBoundingClientRect().top + window.scrollY
      window.scrollTo(0, Math.max(0, rowTop - window.innerHeight / 2))
      const r = button.getBoundingClientRect()
      const b = box.getBoundingClientRect()
      const x = r.left + r.width / 2
      const y = r.top + r.height / 2
      const hit = document.elementFromPoint(x, y)
      const inBox = !box.contains(button) || (r.left >= b.left - 0.5 && r.right <= b.right + 0.5)
      const inside = r.left >= 0 && r.right <= window.innerWidth && inBox
      if (!inside || !hit || !button.contains(hit))
        out.push((button.dataset.action || button.dataset.play || button.textContent.trim() || 'button') + ' at ' + Math.round(r.left) + '..' + Math.round(r.right) + ' of ' + window.innerWidth)
    }
    window.scrollTo(0, 0)
    return { out, count: table.querySelectorAll('button').length, scrolls: box.scrollWidth > box.clientWidth }
  `)

async function windowSize(width, height) {
  for (let attempt = 0; attempt < 5; attempt += 1) {
    const inner = await driver.executeScript('return [window.innerWidth, window.innerHeight]')
    if (inner[0] === width && inner[1] === height) return
    const rect = await driver.manage().window().getRect()
    await driver
      .manage()
      .window()
      .setRect({ width: rect.width + width - inner[0], height: rect.height + height - inner[1] })
    await sleep(300)
  }
  assert.deepEqual(await driver.executeScript('return [window.innerWidth, window.innerHeight]'), [width, height])
}

// The panel is open when the page starts right of it (the icon rail alone is 48 px wide).
async function classPanel(open) {
  const shown = () =>
    driver.executeScript('return document.querySelector("[data-page=score]").getBoundingClientRect().left > 300')
  if ((await shown()) !== open) await press(open ? '[data-item="Score"]' : '[data-sidebar="trigger"]')
  await waitFor(async () => (await shown()) === open, { what: `the class panel ${open ? 'open' : 'closed'}` })
  await sleep(400)
}

async function chooseMode(mode) {
  await press(`[data-setting="modeScoring"] [value="${mode}"]`)
  await waitFor(() => driver.executeScript('return localStorage.getItem("modeScoring") === arguments[0]', mode), { what: mode })
}

test('every button of the participant table can be seen and pressed at 1280×800 with the class panel open and at 1024×768', async () => {
  const shots = process.env.TAVREL_SHOTS
  if (shots) mkdirSync(shots, { recursive: true })
  const cases = [
    [1280, 800, true, 'tkd-poomsae-two'],
    [1280, 800, true, 'tkd-poomsae-battle-two'],
    [1024, 768, false, 'tkd-poomsae-two'],
    [1024, 768, true, 'tkd-poomsae-two'],
    [1024, 768, true, 'tkd-poomsae-battle-two'],
  ]
  for (const [width, height, panel, mode] of cases) {
    await windowSize(width, height)
    await chooseMode(mode)
    await classPanel(panel)
    const seen = await buttonsOutOfView()
    if (shots)
      await driver.executeScript(
        'const t = document.querySelector("[data-participants-in-score]"); window.scrollTo(0, t.getBoundingClientRect().top + window.scrollY - 120)',
      )
    if (shots)
      writeFileSync(
        join(shots, `console-${width}x${height}-${panel ? 'panel' : 'nopanel'}-${mode}.png`),
        await driver.takeScreenshot(),
        'base64',
      )
    assert.ok(seen.count >= 9, JSON.stringify(seen))
    assert.deepEqual(seen.out, [], `${width}×${height}, panel ${panel}, ${mode}: ${JSON.stringify(seen)}`)
  }
  await windowSize(1280, 800)
})
