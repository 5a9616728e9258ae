// Media window benchmark, with the operator's window and two media windows
// open: how long a referee's mark takes from a scripted device to the media
// windows' boards, and how long the result total takes after the last
// referee's message (the window waits 2000 ms after storing on purpose).
// Each delay is split where the page can see it: the text's arrival on a
// relay client of the page's own, the mark in the document, the total.
// Run: node bench/media/media.mjs [rounds]   (needs a built tree; make bench)
// Run it in a network namespace of its own: it uses port 5001.
import { startXvfb, startHost, waitForApp, waitFor, sleep, inPage } from '../../e2e/lib/harness.js'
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
  databaseText,
} from '../../e2e/lib/mediaRound.js'

const rounds = Number(process.argv[2] ?? 12)
const designedWaitMs = 2000
const gapMs = 250 // between one referee's message and the next

function quantile(xs, q) {
  const s = [...xs].sort((a, b) => a - b)
  return s.length ? s[Math.min(s.length - 1, Math.ceil(q * s.length) - 1)] : NaN
}
const median = (xs) => quantile(xs, 0.5)
const row = (label, xs) =>
  console.log(
    `| ${label} | ${xs.length} | ${median(xs).toFixed(1)} | ${quantile(xs, 0.99).toFixed(1)} | ${Math.min(...xs).toFixed(1)} | ${Math.max(...xs).toFixed(1)} |`,
  )

// In a media window: note when each referee's text reaches a relay client of
// the page's own, when each referee's mark is in the document and painted,
// and when the total is. Times are the page's Date.now(), the same clock as the bench's.
const watchRound = (marks) => `
  const marks = ${JSON.stringify(marks)}
  const seen = window.roundSeen = { arrived: {}, marked: {}, painted: {}, total: null, totalPainted: null }
  // The frame that draws a change has been painted once a task queued from its animation frame runs.
  const afterPaint = (note) => requestAnimationFrame(() => setTimeout(() => note(Date.now()), 0))
  const cell = (i) => document.querySelector('[data-board=live] [data-row=accuracy_score] td:nth-child(' + (i + 2) + ') [data-mark]')
  const check = () => {
    const at = Date.now()
    marks.forEach((text, i) => {
      if (seen.marked[i] === undefined && cell(i)?.textContent.trim() === text) {
        seen.marked[i] = at
        afterPaint((t) => (seen.painted[i] = t))
      }
    })
    if (seen.total === null && document.querySelector('[data-screen=result] [data-part=total] [data-part=value]')) {
      seen.total = at
      afterPaint((t) => (seen.totalPainted = t))
    }
  }
  // The page's 2000 ms result step: when it is set and when it fires.
  if (!window.roundTimerWatched) {
    window.roundTimerWatched = true
    const setTimer = window.setTimeout
    window.setTimeout = function (fn, ms, ...rest) {
      // The page times the step from the last mark's arrival, so it asks for a little under 2000 ms.
      if (!(ms > 1500 && ms <= 2000) || typeof fn !== 'function') return setTimer.call(window, fn, ms, ...rest)
      const round = window.roundSeen
      round.timerSet ??= Date.now()
      round.timerDue ??= Date.now() + ms
      return setTimer.call(window, function () { round.timerFired ??= Date.now(); return fn.apply(this, arguments) }, ms, ...rest)
    }
  }
  window.roundObserver?.disconnect()
  window.roundObserver = new MutationObserver(check)
  window.roundObserver.observe(document.body, { childList: true, subtree: true, characterData: true })
  if (!window.roundProbe) {
    window.roundProbe = new WebSocket('ws://127.0.0.1:5001')
    window.roundProbe.onmessage = (e) => {
      const at = Date.now()
      try {
        const id = JSON.parse(e.data).score?.[0]?.user_id
        const i = window.roundReferees.indexOf(id)
        if (i >= 0 && window.roundSeen.arrived[i] === undefined) window.roundSeen.arrived[i] = at
      } catch {}
    }
  }
  window.roundReferees = ${JSON.stringify(referees.map((r) => r.id))}
  return new Promise((resolve) => (window.roundProbe.readyState === 1 ? resolve(true) : (window.roundProbe.onopen = () => resolve(true))))`

// The page's timers: how late a 2000 ms timeout fires in a media window.
const timerLateness = `
  const t = performance.now()
  return new Promise((resolve) => setTimeout(() => resolve(performance.now() - t - 2000), 2000))`

// The database calls a round score costs a window, timed from the page: a
// load and one upsert of the row, as the local data layer makes them.
const bridgeCalls = (db) => `
  const call = (cmd, args) => window.__TAVREL_INTERNALS__.invoke(cmd, args)
  const times = { load: [], upsert: [] }
  for (let i = 0; i < 10; i++) {
    let t = performance.now()
    await call('sql|load', { db: ${JSON.stringify(db)} })
    times.load.push(performance.now() - t)
    t = performance.now()
    await call('sql|execute', { db: ${JSON.stringify(db)}, query: 'INSERT INTO bench_rows (n, v) VALUES ($1, $2) ON CONFLICT(n) DO UPDATE SET v = excluded.v', values: [i % 2, i] })
    times.upsert.push(performance.now() - t)
  }
  return times`

const xvfb = await startXvfb()
// As shipped: the host chooses the rendering itself.
const host = await startHost({ display: xvfb.display, keepCompositing: true })
const slow = []
const lateTotals = []
const sample = {
  markSeen: [],
  markPainted: [],
  arrival: [],
  arrivalToMark: [],
  total: [],
  totalPainted: [],
  lastMarkToTotal: [],
  toTimerSet: [],
  timerLate: [],
  timerToTotal: [],
  totalPaint: [],
}
let lateness = []
let calls = null
try {
  const { driver } = host
  await waitForApp(driver, 30000)
  await waitFor(() => driver.executeScript('return document.querySelector("[data-status-ws]")?.textContent?.trim() === "OPEN"'), {
    timeout: 15000,
    what: 'the main window online',
  })
  const athletes = Array.from({ length: rounds }, (_, i) => participant(i + 1))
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
  const windows = [await openMediaWindow(driver, `tab-${Date.now()}`), await openMediaWindow(driver, `tab-${Date.now() + 1}`)]
  await sleep(1500)
  const devices = await refereeDevices(3)
  try {
    for (const [n, athlete] of athletes.entries()) {
      await writeSettings(driver, { beginScoring: false, activeInCourtPersist: [athlete] })
      for (const w of windows) await waitForScreen(driver, w, 'enter')
      await writeSettings(driver, { beginScoring: true })
      for (const w of windows) await waitForScreen(driver, w, 'live')
      // Past the windows' delayed detail load after the participant came on the mat.
      await sleep(2500)
      const values = referees.map((_, i) => 2.5 + (n % 5) / 10 + i / 100)
      for (const w of windows) await inWindow(driver, w, () => inPage(driver, watchRound(values.map((v) => v.toFixed(2)))))
      const sentAt = []
      for (const [i, device] of devices.entries()) {
        if (i > 0) await sleep(gapMs)
        sentAt.push(Date.now())
        device.send(
          scoreMessage(referees[i].id, athlete.id_participant, 1, { accuracy_score: values[i], presentation_score: 4 + i / 10 }),
        )
      }
      const last = sentAt.at(-1)
      for (const w of windows) {
        const seen = await inWindow(driver, w, () =>
          waitFor(() => driver.executeScript('return window.roundSeen.totalPainted !== null && window.roundSeen'), {
            timeout: 10000,
            interval: 50,
            what: 'the total',
          }),
        )
        for (let i = 0; i < referees.length; i++) {
          sample.markSeen.push(seen.marked[i] - sentAt[i])
          sample.markPainted.push(seen.painted[i] - sentAt[i])
          sample.arrival.push(seen.arrived[i] - sentAt[i])
          sample.arrivalToMark.push(seen.marked[i] - seen.arrived[i])
          if (seen.marked[i] - sentAt[i] > 50)
            slow.push({
              round: n,
              window: windows.indexOf(w),
              referee: i,
              arrived: seen.arrived[i] - sentAt[i],
              marked: seen.marked[i] - sentAt[i],
              painted: seen.painted[i] - sentAt[i],
            })
        }
        sample.total.push(seen.total - last)
        sample.totalPainted.push(seen.totalPainted - last)
        sample.lastMarkToTotal.push(seen.total - seen.marked[referees.length - 1])
        sample.toTimerSet.push(seen.timerSet - seen.marked[referees.length - 1])
        sample.timerLate.push(seen.timerFired - seen.timerDue)
        sample.timerToTotal.push(seen.total - seen.timerFired)
        sample.totalPaint.push(seen.totalPainted - seen.total)
        if (seen.totalPainted - last > designedWaitMs + 50)
          lateTotals.push({
            round: n,
            window: windows.indexOf(w),
            timerSet: seen.timerSet - last,
            timerFired: seen.timerFired - last,
            total: seen.total - last,
            painted: seen.totalPainted - last,
          })
      }
    }
  } finally {
    for (const d of devices) d.close()
  }
  for (const w of windows)
    for (let i = 0; i < 5; i++) lateness.push(await inWindow(driver, w, () => inPage(driver, timerLateness)))
  const db = await databaseText(driver)
  await inPage(
    driver,
    `return window.__TAVREL_INTERNALS__.invoke('sql|execute', { db: a[0], query: 'CREATE TABLE IF NOT EXISTS bench_rows (n INTEGER PRIMARY KEY, v INTEGER)', values: [] })`,
    db,
  )
  calls = await inWindow(driver, windows[0], () => inPage(driver, bridgeCalls(db)))
} finally {
  await host.stop()
  await xvfb.stop()
}

console.log(`\n### Media windows: ${rounds} rounds, 3 referees, operator window + 2 media windows (ms after the device sent)`)
console.log('| measure | n | median | p99 | min | max |')
console.log('|---|---|---|---|---|---|')
row('mark in the media board (document)', sample.markSeen)
row('mark painted (its frame done)', sample.markPainted)
row('  of which: text reaches a relay client in the page', sample.arrival)
row('  of which: arrival to mark in the document (page: store, board)', sample.arrivalToMark)
row('result total after the last referee (document)', sample.total)
row('result total painted (its frame done)', sample.totalPainted)
row('  of which: last mark in the document to the total', sample.lastMarkToTotal)
row('    last mark in the document to the 2000 ms step set (page: result, round score stored)', sample.toTimerSet)
row('    the 2000 ms step, beyond its due time (timer)', sample.timerLate)
row('    the step fired to the total in the document (page: result screen built)', sample.timerToTotal)
row('  the total in the document to its frame painted (result screen drawn)', sample.totalPaint)
row('2000 ms page timeout, lateness', lateness)
if (calls) {
  row('bridge sql|load from a media page', calls.load)
  row('bridge sql|execute upsert from a media page', calls.upsert)
}
if (slow.length) console.log('\nmarks later than 50 ms:', JSON.stringify(slow))
if (lateTotals.length) console.log(`\ntotals painted later than ${designedWaitMs + 50} ms:`, JSON.stringify(lateTotals))
console.log('\n### Targets (in the document, and painted)')
const target = (label, value, bound) =>
  console.log(`| ${label} <= ${bound} ms | ${value.toFixed(1)} ms | ${value <= bound ? 'met' : 'NOT MET'} |`)
target('mark on the board, p99', quantile(sample.markSeen, 0.99), 50)
target('mark on the board painted, p99', quantile(sample.markPainted, 0.99), 50)
target('result total, median', median(sample.total), designedWaitMs + 50)
target('result total, p99', quantile(sample.total, 0.99), designedWaitMs + 50)
target('result total painted, median', median(sample.totalPainted), designedWaitMs + 50)
target('result total painted, p99', quantile(sample.totalPainted, 0.99), designedWaitMs + 50)
