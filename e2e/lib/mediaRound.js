// Shared by the media window's end-to-end test and its benchmark: an event
// with participants in the real database, settings written from the main
// window, media windows, and scripted referee devices on the relay.
import { inPage, waitFor, waitForApp, relayClient, sleep } from './harness.js'

export const eventId = 'e0000000-0000-4000-8000-000000000001'
export const referees = [
  { id: '100001', name: 'Referee A' },
  { id: '100002', name: 'Referee B' },
  { id: '100003', name: 'Referee C' },
]

export function participant(n, cls = 'kadet putra') {
  return {
    id_participant: `p0000000-0000-4000-8000-${String(n).padStart(12, '0')}`,
    event_id: eventId,
    participant_no: String(n),
    participant_name: `Atlet ${n}`,
    participant_club: `Klub ${n}`,
    participant_class: cls,
    scores: [],
  }
}

const bridge = (driver, cmd, args) => inPage(driver, 'return window.__TAVREL_INTERNALS__.invoke(a[0], a[1])', cmd, args)

export async function databaseText(driver) {
  const dir = await bridge(driver, 'path|resolve_directory', { directory: 'Data' })
  return 'sqlite:' + dir + '/tavrel/tavrel.db'
}

// The event and its participants, written through the host's sql service.
export async function seedEvent(driver, rows, { withEvent = true } = {}) {
  const db = await databaseText(driver)
  await bridge(driver, 'sql|load', { db })
  if (withEvent)
    await bridge(driver, 'sql|execute', {
      db,
      query: 'INSERT INTO event_detail (id, event_name, sport_type) VALUES ($1, $2, $3)',
      values: [eventId, 'Kejuaraan', 1],
    })
  for (const row of rows) {
    await bridge(driver, 'sql|execute', {
      db,
      query:
        'INSERT INTO participant_detail (id_participant, event_id, participant_no, participant_name, participant_club, participant_class) VALUES ($1, $2, $3, $4, $5, $6)',
      values: [
        row.id_participant,
        eventId,
        row.participant_no,
        row.participant_name,
        row.participant_club,
        row.participant_class,
      ],
    })
  }
}

// Writes settings in the current window's local storage, as the console does;
// the other windows receive them through their storage events.
export function writeSettings(driver, settings) {
  return driver.executeScript(
    `for (const [k, v] of Object.entries(arguments[0])) {
       if (v === null) localStorage.removeItem(k)
       else localStorage.setItem(k, typeof v === 'string' ? v : JSON.stringify(v))
     }`,
    settings,
  )
}

// Opens a media window from the current one and answers its handle; the current window stays selected.
export async function openMediaWindow(driver, label = `tab-${Date.now()}`) {
  const main = await driver.getWindowHandle()
  const before = new Set(await driver.getAllWindowHandles())
  await bridge(driver, 'webview|create_webview_window', { options: { label, url: '/#/media', title: 'TAVREL' } })
  const handle = await waitFor(async () => (await driver.getAllWindowHandles()).find((h) => !before.has(h)), {
    what: 'the media window',
  })
  await driver.switchTo().window(handle)
  await waitForApp(driver)
  await waitFor(() => driver.executeScript('return !!document.querySelector("[data-view=media]")'), { what: 'the media view' })
  await driver.switchTo().window(main)
  return handle
}

export function screenOf(driver) {
  return driver.executeScript('return document.querySelector("[data-view=media]")?.dataset.screenShown ?? null')
}

export async function inWindow(driver, handle, body) {
  const back = await driver.getWindowHandle()
  await driver.switchTo().window(handle)
  try {
    return await body()
  } finally {
    await driver.switchTo().window(back)
  }
}

export async function waitForScreen(driver, handle, screen, timeout = 10000) {
  await inWindow(driver, handle, () =>
    waitFor(async () => (await screenOf(driver)) === screen, { timeout, what: `screen ${screen}` }),
  )
}

// One score message of one referee, as a referee device sends it.
export function scoreMessage(refereeId, participantId, round, marks, typeScore) {
  return JSON.stringify({
    score: Object.entries(marks).map(([key_label, value_score]) => ({
      participant_id: participantId,
      order_round: round,
      key_label,
      label_score: key_label,
      value_score,
      user_id: refereeId,
      ...(typeScore ? { type_score: typeScore } : {}),
    })),
  })
}

export async function refereeDevices(count) {
  const devices = []
  for (let i = 0; i < count; i++) devices.push(await relayClient())
  return devices
}

// The result screen's total text in a window, or null.
export function totalText(driver) {
  return driver.executeScript(
    'return document.querySelector("[data-screen=result] [data-part=total] [data-part=value]")?.textContent?.trim() ?? null',
  )
}

export { sleep }
