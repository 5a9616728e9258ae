// The shared participant list while a media window stores round scores: the
// operator's unsaved work on the participant page survives, and a call's patch
// racing a stored score loses neither.
import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { By, Key } from 'selenium-webdriver'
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
  scoreMessage,
  refereeDevices,
} from '../lib/mediaRound.js'
import { clickOn, find, waitForToast } from '../lib/participants.js'

let xvfb
let host
let db
let media
let devices

const rows = [1, 2, 3, 4].map((n) => participant(n))
const [p1, p2, p3] = rows

before(async () => {
  xvfb = await startXvfb()
  host = await startHost({ display: xvfb.display })
  db = databaseOf(host.home)
  const { driver } = host
  await waitForApp(driver)
  await waitFor(() => driver.executeScript('return localStorage.getItem("useDirectDB") === "true"'), { what: 'the database' })
  await seedEvent(driver, rows)
  await writeSettings(driver, {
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
  // This window's own writes of its storage reach its settings only by a reload.
  await driver.executeScript('location.reload()')
  await sleep(300)
  await waitForApp(driver)
  await waitFor(() => driver.executeScript('return localStorage.getItem("useDirectDB") === "true"'), { what: 'the database' })
  media = await openMediaWindow(driver, `tab-${Date.now()}`)
  await waitForScreen(driver, media, 'idle')
  devices = await refereeDevices(3)
})

after(async () => {
  for (const device of devices ?? []) device.close()
  await host?.stop()
  await xvfb?.stop()
})

const driver = () => host.driver

// The list a window's store holds, not the shared text.
const ownList = () =>
  driver().executeScript(
    'return JSON.parse(JSON.stringify(document.querySelector("#app").__vue_app__.config.globalProperties.$pinia.state.value.dataMaster?.participants ?? null))',
  )
const sharedList = () => driver().executeScript('return JSON.parse(localStorage.getItem("participants") ?? "[]")')
const rowOf = (list, row) => (list ?? []).find((one) => one.id_participant === row.id_participant)
const roundsOf = (list, row) => (rowOf(list, row)?.scores ?? []).map((score) => Number(score.order_round)).sort((a, b) => a - b)
const storedRounds = (row) =>
  sqlite(db, `SELECT order_round FROM participant_score WHERE participant_id = '${row.id_participant}' ORDER BY order_round`)

// The three referees' marks for one round of the participant on the mat.
async function sendMarks(row, round, gap = 150) {
  for (const [i, device] of devices.entries()) {
    device.send(scoreMessage(referees[i].id, row.id_participant, round, { accuracy_score: 3, presentation_score: 4 }))
    await sleep(gap)
  }
}

// Stored in the database and then in the shared list, and taken over here.
async function untilRoundShared(row, round) {
  await waitFor(() => storedRounds(row).split('\n').includes(String(round)), { timeout: 15000, what: `round ${round} stored` })
  await waitFor(async () => roundsOf(await sharedList(), row).includes(round), { what: `round ${round} in the shared list` })
  await waitFor(async () => roundsOf(await ownList(), row).includes(round), { what: `round ${round} in this window` })
  // Past the grid's reaction to the new list.
  await sleep(800)
}

const gridRow = async (row) => {
  const found = await driver().findElements(By.css('.tabulator-row'))
  for (const element of found) {
    const no = await element.findElement(By.css('[tabulator-field=participant_no]')).getText()
    if (no === row.participant_no) return element
  }
  return null
}

test('a grid edit pending while a media window stores a round score is stored by "Simpan", and the score stays', async () => {
  await driver().executeScript('location.hash = "#/participants"')
  // The grid's code comes with its own chunk, slow on a loaded machine.
  await waitFor(
    async () => {
      const shown = (await driver().findElements(By.css('.tabulator-row'))).length
      if (shown !== rows.length) throw new Error(`${shown} rows shown on ${await driver().executeScript('return location.hash')}`)
      return true
    },
    {
      timeout: 45000,
      what: 'the grid rows',
    },
  )
  await writeSettings(driver(), { activeInCourtPersist: [p1], beginScoring: true })
  await waitForScreen(driver(), media, 'live')
  // Past the media window's delayed detail load after the call.
  await sleep(2500)

  const cell = await (await gridRow(p2)).findElement(By.css('[tabulator-field=participant_name]'))
  await driver().actions().doubleClick(cell).perform()
  const editor = await waitFor(async () => (await cell.findElements(By.css('input')))[0], { what: 'the cell editor' })
  await editor.sendKeys('Nama Baru', Key.ENTER)
  await waitFor(async () => rowOf(await sharedList(), p2)?.participant_name === 'Nama Baru', { what: 'the edit shared' })

  await sendMarks(p1, 1)
  await untilRoundShared(p1, 1)
  const shownName = await (await gridRow(p2)).findElement(By.css('[tabulator-field=participant_name]')).getText()
  assert.equal(shownName, 'Nama Baru')

  await clickOn(driver(), '[data-store-edited]')
  await waitForToast(driver(), 'Berhasil menyimpan data peserta')
  assert.equal(
    sqlite(db, `SELECT participant_name FROM participant_detail WHERE id_participant = '${p2.id_participant}'`),
    'Nama Baru',
  )
  for (const list of [await ownList(), await sharedList(), await inWindow(driver(), media, ownList)]) {
    assert.deepEqual(roundsOf(list, p1), [1])
    assert.equal(rowOf(list, p2).participant_name, 'Nama Baru')
  }
})

test('the edit sheet open while a media window stores a round score keeps what was typed', async () => {
  const header = await (await gridRow(p3)).findElement(By.css('.tabulator-row-header'))
  await header.click()
  await clickOn(driver(), '[data-participant-sheet=edit]')
  const name = await waitFor(async () => (await driver().findElements(By.css('[data-participant-form] #participant_name')))[0], {
    what: 'the edit form',
  })
  await name.clear()
  await name.sendKeys('Ketikan Belum Disimpan')

  await writeSettings(driver(), { orderRound: 2 })
  await sendMarks(p1, 2)
  await untilRoundShared(p1, 2)

  const still = await driver().findElements(By.css('[data-participant-form] #participant_name'))
  assert.equal(still.length, 1, 'the edit sheet is still open')
  assert.equal(await still[0].getAttribute('value'), 'Ketikan Belum Disimpan')
  assert.equal(await (await find(driver(), '[data-participant-form] #participant_no')).getAttribute('value'), p3.participant_no)
  await still[0].sendKeys(Key.ESCAPE)
  await waitFor(async () => (await driver().findElements(By.css('[data-participant-form]'))).length === 0, {
    what: 'the sheet closed',
  })
})

test('a call patched from a copy without the round score just stored leaves both the code and the score everywhere', async () => {
  await driver().executeScript('history.replaceState(null, "", "#/score"); location.reload()')
  await sleep(300)
  await waitForApp(driver())
  await waitFor(() => driver().executeScript('return !!document.querySelector("[data-console]")'), {
    timeout: 15000,
    what: 'the console',
  })
  await waitFor(async () => roundsOf(await ownList(), p1).join() === '1,2', { what: "the console's list" })
  await writeSettings(driver(), { orderRound: 3 })
  await sleep(500)

  // This window hears of the media window's write only after its own call:
  // the storage event is held back, as on a busy or slow page, and then
  // delivered.
  await driver().executeScript(
    `window.heldEvents = []
     window.addEventListener('storage', (event) => {
       if (event.key !== 'participants' || !window.holdingEvents) return
       event.stopImmediatePropagation()
       window.heldEvents.push(event)
     }, true)
     window.holdingEvents = true`,
  )
  await clickOn(driver(), `tr[data-participant="${p2.id_participant}"] [data-play="single"]`)
  await waitFor(
    () =>
      driver().executeScript(
        'const d = document.querySelector("[role=alertdialog]"); return !!d && d.getAnimations({ subtree: true }).every((a) => a.playState !== "running")',
      ),
    { what: 'the confirmation dialog open' },
  )
  await sendMarks(p1, 3, 30)
  await waitFor(async () => roundsOf(await sharedList(), p1).includes(3), { what: 'round 3 in the shared list' })
  await waitFor(() => driver().executeScript('return window.heldEvents.length > 0'), { what: 'the held event' })
  assert.deepEqual(roundsOf(await ownList(), p1), [1, 2], 'the console window has not taken the round over yet')
  await clickOn(driver(), '[role="alertdialog"] [data-action="confirm"]')
  await waitFor(async () => rowOf(await ownList(), p2)?.active_in_court === 10, { what: 'the call patched' })
  await driver().executeScript(
    `window.holdingEvents = false
     for (const held of window.heldEvents)
       window.dispatchEvent(new StorageEvent('storage', { key: held.key, oldValue: held.oldValue, newValue: held.newValue, storageArea: localStorage }))`,
  )

  await waitFor(
    () => sqlite(db, `SELECT active_in_court FROM participant_detail WHERE id_participant = '${p2.id_participant}'`) === '10',
    {
      what: 'the call stored',
    },
  )
  // The storage events have long arrived; every window settles on both.
  await sleep(3000)
  const lists = {
    'console window': await ownList(),
    'shared list': await sharedList(),
    'media window': await inWindow(driver(), media, ownList),
  }
  for (const [where, list] of Object.entries(lists)) {
    assert.deepEqual(roundsOf(list, p1), [1, 2, 3], `${where}: the round scores`)
    assert.equal(rowOf(list, p2).active_in_court, 10, `${where}: the code of the called row`)
    assert.equal(rowOf(list, p1).active_in_court ?? null, null, `${where}: the code of the row called before`)
  }
  // The console's own table shows the score line.
  const lines = await driver().executeScript(
    `return document.querySelectorAll('tr[data-participant="${p1.id_participant}"] [data-round-line]').length`,
  )
  assert.equal(lines, 3)
})
