// What one write of the shared participant list costs the operator's window
// and a media window: the whole event, and within it the parse and the
// stringify of the list alone. 400 participants, `scored` of them with a round
// score, the console on a group of 40.
// Run: node bench/court-day/write-cost.mjs [scored=300] [writes=20]
import { startXvfb, startHost, waitForApp, waitFor, sleep } from '../../e2e/lib/harness.js'
import { databaseOf, sqlite } from '../../e2e/lib/databaseFile.js'
import { q, seedDatabase } from './seed.mjs'
import { eventId, referees, participant, writeSettings, openMediaWindow, inWindow } from '../../e2e/lib/mediaRound.js'

const page = process.argv.find((a) => a.startsWith('--page='))?.slice(7)
const nums = process.argv
  .slice(2)
  .filter((a) => /^\d+$/.test(a))
  .map(Number)
const scored = nums[0] ?? 300
const writes = nums[1] ?? 20
const athletes = Array.from({ length: 400 }, (_, i) => ({
  ...participant(i + 1, `kelas ${String(Math.floor(i / 40) + 1).padStart(2, '0')}`),
  participant_name: `Atlet ${String(i + 1).padStart(3, '0')}`,
}))

const timing = `
  window.__t = []
  let t0 = 0
  window.addEventListener('storage', (e) => { if (e.key === 'participants') t0 = performance.now() }, true)
  window.addEventListener('storage', (e) => { if (e.key === 'participants') Promise.resolve().then(() => window.__t.push(performance.now() - t0)) })
`
const pieces = `
  const text = localStorage.getItem('participants')
  const n = 10
  let t = performance.now(); let list; for (let i = 0; i < n; i++) list = JSON.parse(text); const parse = (performance.now() - t) / n
  t = performance.now(); for (let i = 0; i < n; i++) JSON.stringify(list); const stringify = (performance.now() - t) / n
  return { chars: text.length, rows: list.length, withScores: list.filter((r) => r.scores && r.scores.length).length, parseMs: parse, stringifyMs: stringify }
`
const med = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]

const xvfb = await startXvfb({ wm: true })
const host = await startHost({ display: xvfb.display })
const { driver } = host
try {
  await waitForApp(driver, 30000)
  await waitFor(() => driver.executeScript('return localStorage.getItem("useDirectDB") === "true"'), { what: 'the database' })
  const db = databaseOf(host.home)
  seedDatabase(db, eventId, athletes)
  sqlite(
    db,
    'begin; ' +
      athletes
        .slice(0, scored)
        .map(
          (a, i) =>
            `insert into participant_score (participant_id, event_id, order_round, final_score) values (${q(a.id_participant)}, ${q(eventId)}, 1, ${5 + (i % 30) / 10});`,
        )
        .join(' ') +
      ' commit;',
  )
  await writeSettings(driver, {
    id_event: eventId,
    classifiedChoice: 'KELAS 08',
    refereeList: referees,
    modeScoring: 'tkd-poomsae-single',
    orderRound: 1,
    showRangking: 'no',
    beginScoring: false,
    activeInCourtPersist: [],
    sideBarOpen: false,
  })
  await driver.executeScript('history.replaceState(null, "", "#/score"); location.reload()')
  await sleep(300)
  await waitForApp(driver, 30000)
  await waitFor(() => driver.executeScript('return document.querySelectorAll("tr[data-participant]").length === 40'), {
    timeout: 15000,
    what: 'the console',
  })
  const media = await openMediaWindow(driver, `tab-${Date.now()}`)
  // Another page in the operator's window, to tell the console's share.
  if (page) await driver.executeScript('location.hash = arguments[0]', page)
  await sleep(2000)
  await driver.executeScript(timing)
  await inWindow(driver, media, () => driver.executeScript(timing))
  // Each write changes one row's score, as a stored round score does; written by the
  // operator's window itself (the media window hears it) and by the media window (the operator hears it).
  const change = `const list = JSON.parse(localStorage.getItem('participants')); const r = list[arguments[0]]; r.scores = [{ participant_id: r.id_participant, event_id: r.event_id, order_round: 1, final_score: 7 + arguments[1] / 1000 }]; localStorage.setItem('participants', JSON.stringify(list))`
  for (let i = 0; i < writes; i++) {
    await inWindow(driver, media, () => driver.executeScript(change, 290 + (i % 10), i))
    await sleep(400)
    await driver.executeScript(change, 290 + (i % 10), i + 0.5)
    await sleep(400)
  }
  const op = await driver.executeScript('return window.__t')
  const me = await inWindow(driver, media, () => driver.executeScript('return window.__t'))
  const pOp = await driver.executeScript(pieces)
  const pMe = await inWindow(driver, media, () => driver.executeScript(pieces))
  console.log(
    `one write of the list (${pOp.chars} characters, ${pOp.rows} rows, ${pOp.withScores} with a score), median of ${writes}:`,
  )
  console.log(`| window | whole event (ms) | JSON.parse (ms) | JSON.stringify (ms) |`)
  console.log(`|---|---|---|---|`)
  console.log(`| operator (console) | ${med(op).toFixed(1)} | ${pOp.parseMs.toFixed(1)} | ${pOp.stringifyMs.toFixed(1)} |`)
  console.log(`| media | ${med(me).toFixed(1)} | ${pMe.parseMs.toFixed(1)} | ${pMe.stringifyMs.toFixed(1)} |`)
} finally {
  await host.stop()
  await xvfb.stop()
}
