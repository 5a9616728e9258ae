// Media window benchmark: the delay from the last referee's score message
// leaving a scripted device to the result's total appearing in a media window.
// The window waits 2000 ms after storing on purpose; the table shows both.
// Run: node bench/media/media.mjs [runs]   (needs a built tree; make bench)
import { startXvfb, startHost, waitForApp, waitFor, sleep } from '../../e2e/lib/harness.js'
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
} from '../../e2e/lib/mediaRound.js'

const runs = Number(process.argv[2] ?? 5)
const designedWaitMs = 2000

function median(xs) {
  const s = [...xs].sort((a, b) => a - b)
  return s[Math.floor(s.length / 2)]
}

const xvfb = await startXvfb()
const host = await startHost({ display: xvfb.display })
const delays = []
try {
  const { driver } = host
  await waitForApp(driver, 30000)
  await waitFor(() => driver.executeScript('return document.querySelector("[data-status-ws]")?.textContent?.trim() === "OPEN"'), {
    timeout: 15000,
    what: 'the main window online',
  })
  const athletes = Array.from({ length: runs }, (_, i) => participant(i + 1))
  await seedEvent(driver, athletes)
  await writeSettings(driver, {
    id_event: eventId,
    refereeList: referees,
    modeScoring: 'tkd-poomsae-single',
    orderRound: 1,
    prefixStorage: null,
    showRangking: 'no',
    beginScoring: false,
    activeInCourtPersist: [],
  })
  const media = await openMediaWindow(driver, `tab-${Date.now()}`)
  await sleep(1500)
  const devices = await refereeDevices(3)
  try {
    for (const athlete of athletes) {
      await writeSettings(driver, { beginScoring: false, activeInCourtPersist: [athlete] })
      await waitForScreen(driver, media, 'enter')
      await writeSettings(driver, { beginScoring: true })
      await waitForScreen(driver, media, 'live')
      await sleep(2500)
      // The page notes the moment the total is in the document.
      await inWindow(driver, media, () =>
        driver.executeScript(`window.totalShownAt = null
          const seen = () => document.querySelector('[data-screen=result] [data-part=total] [data-part=value]')
          const observer = new MutationObserver(() => { if (seen()) { window.totalShownAt = Date.now(); observer.disconnect() } })
          observer.observe(document.body, { childList: true, subtree: true })`),
      )
      for (const [i, device] of devices.entries()) {
        if (i === devices.length - 1) await sleep(100)
        device.send(scoreMessage(referees[i].id, athlete.id_participant, 1, { accuracy_score: 2.5 + i / 10, presentation_score: 4 + i / 10 }))
      }
      const sentAt = Date.now()
      const shownAt = await inWindow(driver, media, () =>
        waitFor(() => driver.executeScript('return window.totalShownAt'), { timeout: 10000, interval: 20, what: 'the total' }),
      )
      delays.push(shownAt - sentAt)
    }
  } finally {
    for (const d of devices) d.close()
  }
} finally {
  await host.stop()
  await xvfb.stop()
}

console.log('| measure | value |')
console.log('|---|---|')
console.log(`| last referee message to result total, median of ${runs} (ms) | ${median(delays)} |`)
console.log(`| min / max (ms) | ${Math.min(...delays)} / ${Math.max(...delays)} |`)
console.log(`| of which the designed wait after storing (ms) | ${designedWaitMs} |`)
console.log(`| the rest: relay, board, storing, median (ms) | ${median(delays) - designedWaitMs} |`)
