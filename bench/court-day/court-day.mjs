// A day on one court, as an operator runs it: 400 participants in 10 groups,
// the operator's console and two media windows open all day, three scripted
// referee devices, a performance about every 4.7 s, a battle every 20th
// performance and a ranking shown for a stretch every 50. Prints the memory
// (PSS) of each window's web process and of the whole tree every 50
// performances, the CPU per performance of each process, the time from a
// referee's mark to the media board, the targets met or not, and checks at
// the end every stored round score against its stored marks.
// Run: node bench/court-day/court-day.mjs [performances=300] [--pace=4.7] [--counters]
//      (needs a built tree; make bench; run it in a network namespace of its own)
import { readFileSync } from 'node:fs'
import { startXvfb, startHost, waitForApp, waitFor, sleep, descendants } from '../../e2e/lib/harness.js'
import { databaseOf, sqlite } from '../../e2e/lib/databaseFile.js'
import { q, seedDatabase } from './seed.mjs'
import {
  eventId,
  referees,
  participant,
  writeSettings,
  openMediaWindow,
  inWindow,
  scoreMessage,
  refereeDevices,
} from '../../e2e/lib/mediaRound.js'

const args = process.argv.slice(2)
const option = (name, fallback) => args.find((a) => a.startsWith(`--${name}=`))?.split('=')[1] ?? fallback
const performances = Number(args.find((a) => /^\d+$/.test(a)) ?? 300)
const paceMs = Number(option('pace', 4.7)) * 1000
const withCounters = args.includes('--counters')
const participantCount = 400
const groupCount = 10
const every = 50
const tick = 100 // USER_HZ on Linux

const athletes = Array.from({ length: participantCount }, (_, i) => ({
  ...participant(i + 1, `kelas ${String(Math.floor(i / (participantCount / groupCount)) + 1).padStart(2, '0')}`),
  participant_name: `Atlet ${String(i + 1).padStart(3, '0')}`,
}))
const groupOf = (row) => row.participant_class.toUpperCase()

// --- processes -------------------------------------------------------------

function cmdline(pid) {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, 'utf8').replaceAll('\0', ' ')
  } catch {
    return ''
  }
}

function pssKb(pid) {
  try {
    return Number(/^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'))[1])
  } catch {
    return NaN
  }
}

function cpuTicks(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8')
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ')
    return Number(fields[11]) + Number(fields[12]) // utime + stime
  } catch {
    return NaN
  }
}

const webProcesses = (hostPid) => descendants(hostPid).filter((p) => cmdline(p).includes('WebKitWebProcess'))

// --- in the pages ------------------------------------------------------------

// Counters put into a window once it has opened: live timers and listeners,
// storage events with the work each one sets off (up to the end of the
// microtasks queued after it, where the framework's watchers and renders run).
const installCounters = `
  if (window.__bench) return
  const b = (window.__bench = { timeouts: 0, intervals: new Set(), storage: { n: 0, ms: 0, byKey: {} } })
  const st = window.setTimeout, ct = window.clearTimeout, si = window.setInterval, ci = window.clearInterval
  const live = new Set()
  window.setTimeout = function (f, ...rest) { const id = st.call(window, function (...a) { live.delete(id); return typeof f === 'function' ? f.apply(this, a) : undefined }, ...rest); live.add(id); return id }
  window.clearTimeout = (id) => { live.delete(id); ct.call(window, id) }
  window.setInterval = function (...a) { const id = si.apply(window, a); b.intervals.add(id); return id }
  window.clearInterval = (id) => { b.intervals.delete(id); ci.call(window, id) }
  b.liveTimeouts = () => live.size
  const add = EventTarget.prototype.addEventListener, remove = EventTarget.prototype.removeEventListener
  // Only listeners on what lives as long as the page: those on elements go with them.
  const lasting = (t) => t === window || t === document || t === document.documentElement || t === document.body
  const held = new Map() // type -> Set of listeners
  EventTarget.prototype.addEventListener = function (type, fn, o) {
    if (lasting(this) && fn) {
      const set = held.get(type) ?? held.set(type, new Set()).get(type)
      const entry = [this, fn, typeof o === 'boolean' ? o : !!o?.capture]
      set.add(entry)
      o?.signal?.addEventListener?.('abort', () => set.delete(entry))
    }
    return add.call(this, type, fn, o)
  }
  EventTarget.prototype.removeEventListener = function (type, fn, o) {
    const set = held.get(type)
    const capture = typeof o === 'boolean' ? o : !!o?.capture
    if (set) for (const e of set) if (e[0] === this && e[1] === fn && e[2] === capture) set.delete(e)
    return remove.call(this, type, fn, o)
  }
  b.listeners = () => Object.fromEntries([...held].filter(([, s]) => s.size > 0).map(([t, s]) => [t, s.size]))
  // First of the window's own listeners (capture) and last of all: the time
  // between, with the microtasks each listener queued, is the event's work.
  let t0 = 0
  add.call(window, 'storage', () => (t0 = performance.now()), true)
  add.call(window, 'storage', (e) => {
    b.storage.n += 1
    Promise.resolve().then(() => {
      const ms = performance.now() - t0
      b.storage.ms += ms
      const k = (b.storage.byKey[e.key] ??= { n: 0, ms: 0 })
      k.n += 1
      k.ms += ms
    })
  })
`

const readCounters = `
  const b = window.__bench
  let chars = 0
  const keys = []
  for (let i = 0; i < localStorage.length; i++) {
    const k = localStorage.key(i)
    const n = localStorage.getItem(k).length
    chars += n
    keys.push([k, n])
  }
  keys.sort((x, y) => y[1] - x[1])
  return {
    nodes: document.getElementsByTagName('*').length,
    storageChars: chars,
    biggest: keys.slice(0, 3),
    liveTimeouts: b ? b.liveTimeouts() : null,
    intervals: b ? b.intervals.size : null,
    listeners: b ? b.listeners() : null,
    storage: b ? { n: b.storage.n, ms: Math.round(b.storage.ms), byKey: Object.fromEntries(Object.entries(b.storage.byKey).map(([k, v]) => [k, { n: v.n, ms: Math.round(v.ms) }])) } : null,
  }
`

// When referee A's accuracy mark first shows on the live board: the page notes
// it itself, so that reading it later does not add the driver's delay.
const watchMark = `
  window.__markSeen = null
  window.__markWant = arguments[0]
  const look = () => {
    if (window.__markSeen !== null || window.__markWant === null) return
    const cell = document.querySelector('[data-board=live] [data-row=accuracy_score] td:nth-child(2) [data-mark]')
    if (cell && cell.textContent.trim() === window.__markWant) { window.__markSeen = Date.now(); window.__markWant = null }
  }
  if (!window.__markWatch) {
    window.__markWatch = new MutationObserver(look)
    window.__markWatch.observe(document.body, { subtree: true, characterData: true, childList: true })
  }
  look()
`

// --- the operator's hands ----------------------------------------------------

// Each step is one script in the operator's page: it presses the buttons an
// operator presses (a click on each) and waits there, at a short interval,
// for what the press leads to; polling from outside through the driver would
// cost the page more than the work it measures.
const inPage = (driver, body, ...a) =>
  driver
    .executeAsyncScript(
      `const done = arguments[arguments.length - 1]
       const a = Array.from(arguments).slice(0, -1)
       const sleep = (ms) => new Promise((r) => setTimeout(r, ms))
       const until = async (what, f, ms = 10000) => {
         const end = Date.now() + ms
         for (;;) { const v = f(); if (v) return v; if (Date.now() > end) throw new Error('timed out waiting for ' + what); await sleep(25) }
       }
       const shown = (css) => [...document.querySelectorAll(css)].find((e) => e.offsetParent !== null || e.getClientRects().length > 0)
       const press = async (css) => { const e = await until(css, () => shown(css)); e.scrollIntoView({ block: 'center' }); e.click() }
       const stored = (k) => localStorage.getItem(k)
       ;(async () => { ${body} })().then((v) => done({ ok: true, v }), (e) => done({ ok: false, e: String(e && e.message || e) }))`,
      ...a,
    )
    .then((r) => {
      if (!r.ok) throw new Error(r.e)
      return r.v
    })

// Everything before the start of the show: the group (as the class panel's
// click does, the choice is a shared setting), the mode, the call, confirmed.
const callStep = `
  const [group, firstId, mode, ids] = a
  if (stored('classifiedChoice') !== group) {
    localStorage.setItem('classifiedChoice', group)
    window.dispatchEvent(new StorageEvent('storage', { key: 'classifiedChoice', newValue: group, storageArea: localStorage }))
    await until('the group ' + group, () => document.querySelector('tr[data-participant="' + firstId + '"]'))
  }
  if (stored('beginScoring') === 'true') {
    await press('[data-action="stop-show"]')
    await until('the show to stop', () => stored('beginScoring') === 'false')
    // The show buttons take no press for half a second after one was taken.
    await sleep(600)
  }
  if (stored('modeScoring') !== mode) {
    await press('[data-setting="modeScoring"] [value="' + mode + '"]')
    await until(mode, () => stored('modeScoring') === mode)
  }
  if (ids.length === 2) {
    for (const id of ids) await press('tr[data-participant="' + id + '"] [data-battle-tick]')
    await press('[data-action="begin-battle"]')
  } else await press('tr[data-participant="' + ids[0] + '"] [data-play="single"]')
  await press('[role="alertdialog"] [data-action="confirm"]')
  await until('the call', () => {
    const on = JSON.parse(stored('activeInCourtPersist') || '[]')
    return on.length === ids.length && ids.every((id) => on.some((o) => o.id_participant === id))
  })
  if (ids.length === 2) await until('the battle ticks cleared', async () => { const c = shown('[data-action="clear-battle"]'); if (c) c.click(); return true })
`
const startStep = `
  await press('[data-action="start-show"]')
  await until('the show', () => stored('beginScoring') === 'true')
`
// Marks of referee i for performance k: one decimal, so that the middle one is exact.
const marksOf = (k, i, side = 0) => ({
  accuracy_score: Number((2 + ((k * 7 + i * 3 + side * 5) % 20) / 10).toFixed(1)),
  presentation_score: Number((3 + ((k * 3 + i * 5 + side * 11) % 20) / 10).toFixed(1)),
})

// --- figures -----------------------------------------------------------------

const quantile = (xs, q) => {
  const s = [...xs].sort((a, b) => a - b)
  if (!s.length) return NaN
  return s[Math.min(s.length - 1, Math.ceil(q * s.length) - 1)]
}
const mb = (kb) => (Number.isNaN(kb) ? '-' : (kb / 1024).toFixed(0))

// --- the day -----------------------------------------------------------------

const xvfb = await startXvfb({ wm: true })
const host = await startHost({ display: xvfb.display })
const { driver } = host
let devices = []
const lines = []
const say = (text) => {
  lines.push(text)
  console.log(text)
}
try {
  await waitForApp(driver, 30000)
  await waitFor(() => driver.executeScript('return localStorage.getItem("useDirectDB") === "true"'), { what: 'the database' })
  const db = databaseOf(host.home)
  seedDatabase(db, eventId, athletes)
  await writeSettings(driver, {
    id_event: eventId,
    classifiedChoice: groupOf(athletes[0]),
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
  await waitFor(() => driver.executeScript('return !!document.querySelector("[data-console]")'), {
    timeout: 15000,
    what: 'the console',
  })
  await waitFor(() => driver.executeScript('return document.querySelectorAll("tr[data-participant]").length === 40'), {
    timeout: 15000,
    what: 'the first group on the console',
  })
  const main = await driver.getWindowHandle()
  const [operatorWeb] = webProcesses(host.hostPid)
  const media = []
  const mediaWeb = []
  for (let m = 0; m < 2; m++) {
    const before = new Set(webProcesses(host.hostPid))
    media.push(await openMediaWindow(driver, `tab-${Date.now()}-${m}`))
    mediaWeb.push(await waitFor(() => webProcesses(host.hostPid).find((p) => !before.has(p)), { what: 'the media web process' }))
  }
  const network = descendants(host.hostPid).find((p) => cmdline(p).includes('WebKitNetworkProcess'))
  const procs = { operator: operatorWeb, 'media 1': mediaWeb[0], 'media 2': mediaWeb[1], host: host.hostPid, network }
  if (withCounters) for (const w of [main, ...media]) await inWindow(driver, w, () => driver.executeScript(installCounters))
  devices = await refereeDevices(3)
  await sleep(2000)

  const treePss = () => {
    const all = [host.hostPid, ...descendants(host.hostPid)]
    return all.reduce((s, p) => s + (pssKb(p) || 0), 0)
  }
  const pssRows = [] // [performances done, {proc: kB}, tree kB]
  const counterRows = []
  const checkpoint = async (done) => {
    const row = Object.fromEntries(Object.entries(procs).map(([k, p]) => [k, pssKb(p)]))
    pssRows.push([done, row, treePss()])
    if (withCounters) {
      const c = {}
      for (const [name, w] of [
        ['operator', main],
        ['media 1', media[0]],
        ['media 2', media[1]],
      ])
        c[name] = await inWindow(driver, w, () => driver.executeScript(readCounters))
      counterRows.push([done, c])
      console.error(`counters at ${done}: ${JSON.stringify(c)}`)
    }
    console.error(
      `at ${done}: ${Object.entries(row)
        .map(([k, v]) => `${k} ${mb(v)}`)
        .join(', ')}, all ${mb(treePss())} MB`,
    )
  }
  const cpuAt = () => Object.fromEntries(Object.entries(procs).map(([k, p]) => [k, cpuTicks(p)]))

  // Nothing on the mat for 10 s: what the windows cost by just being open.
  const idleFrom = cpuAt()
  await sleep(10000)
  const idleTo = cpuAt()
  await checkpoint(0)
  const cpuStart = cpuAt()
  let cpuAfterFirst = null
  const latency = [] // [performance, ms]
  const missed = []
  const performed = [] // [performance, [participant ids]]
  let next = 0 // the next participant
  const t0 = Date.now()

  for (let k = 0; k < performances; k++) {
    const begin = Date.now()
    const due = (ms) => sleep(Math.max(0, begin + ms - Date.now()))
    const isBattle = k % 20 === 10
    const rows = isBattle
      ? [athletes[next % participantCount], athletes[(next + 1) % participantCount]]
      : [athletes[next % participantCount]]
    next += rows.length
    // A battle needs both on one group's table.
    if (isBattle && groupOf(rows[0]) !== groupOf(rows[1])) {
      rows.pop()
      next -= 1
    }
    const battle = rows.length === 2
    const mode = battle ? 'tkd-poomsae-battle' : 'tkd-poomsae-single'
    await inPage(
      driver,
      callStep,
      groupOf(rows[0]),
      athletes.find((a) => groupOf(a) === groupOf(rows[0])).id_participant,
      mode,
      rows.map((r) => r.id_participant),
    )
    await due(500)
    await inPage(driver, startStep)
    await due(1500)
    const expected = marksOf(k, 0).accuracy_score.toFixed(2)
    if (!battle) await inWindow(driver, media[0], () => driver.executeScript(watchMark, expected))
    const sentAt = Date.now()
    for (const [side, row] of rows.entries())
      for (const [i, device] of devices.entries())
        device.send(scoreMessage(referees[i].id, row.id_participant, 1, marksOf(k, i, side)))
    performed.push([k, rows.map((r) => r.id_participant)])
    // The result is due 2 s after the last mark; a ranking stretch now and then.
    const ranking = k % every === every / 2
    await due(ranking ? 4000 : 3900)
    if (!battle) {
      const seen = await inWindow(driver, media[0], () =>
        driver.executeScript('const s = window.__markSeen; window.__markWant = null; return s'),
      )
      if (seen === null && process.env.BENCH_DEBUG)
        console.error(
          await inWindow(driver, media[0], () =>
            driver.executeScript(
              'return [document.querySelector("[data-view=media]")?.dataset.screenShown, document.querySelector("[data-board=live]")?.outerHTML.slice(0, 3000)]',
            ),
          ),
        )
      if (seen === null) missed.push(k + 1)
      else latency.push([k, seen - sentAt])
    }
    if (ranking) {
      await writeSettings(driver, { showRangking: 'yes' })
      await sleep(3000)
      await writeSettings(driver, { showRangking: 'no' })
    }
    await due(paceMs)
    const done = k + 1
    if (done === every) cpuAfterFirst = { at: Date.now(), ticks: cpuAt() }
    if (done % every === 0 || done === performances) await checkpoint(done)
  }
  const elapsed = (Date.now() - t0) / 1000
  const cpuEnd = cpuAt()
  await sleep(3000)

  // --- the table ---
  say(
    `court day: ${performances} performances in ${elapsed.toFixed(0)} s (${(elapsed / performances).toFixed(2)} s each), ${participantCount} participants in ${groupCount} groups, one operator and two media windows, three referees`,
  )
  say('')
  say(`| PSS (MB) | ${pssRows.map(([d]) => (d === 0 ? 'start' : d)).join(' | ')} | growth per 100 after the first ${every} |`)
  say(`|---|${pssRows.map(() => '---|').join('')}---|`)
  const growth = {}
  const base = pssRows.find(([d]) => d === every) ?? pssRows[0]
  const last = pssRows.at(-1)
  for (const name of [...Object.keys(procs), 'all processes']) {
    const value = (r) => (name === 'all processes' ? r[2] : r[1][name])
    const per100 = last[0] > base[0] ? ((value(last) - value(base)) / 1024 / (last[0] - base[0])) * 100 : NaN
    growth[name] = per100
    say(`| ${name} | ${pssRows.map((r) => mb(value(r))).join(' | ')} | ${Number.isNaN(per100) ? '-' : per100.toFixed(1)} |`)
  }
  say('')
  say('| CPU (s per performance) | whole run | after the first 50 | idle, s per 4.7 s before the day |')
  say('|---|---|---|---|')
  const cpu = {}
  for (const name of Object.keys(procs)) {
    const whole = (cpuEnd[name] - cpuStart[name]) / tick / performances
    const later =
      cpuAfterFirst && performances > every ? (cpuEnd[name] - cpuAfterFirst.ticks[name]) / tick / (performances - every) : NaN
    cpu[name] = whole
    const idle = ((idleTo[name] - idleFrom[name]) / tick / 10) * (paceMs / 1000)
    say(`| ${name} | ${whole.toFixed(3)} | ${Number.isNaN(later) ? '-' : later.toFixed(3)} | ${idle.toFixed(3)} |`)
  }
  say('')
  const firstL = latency.filter(([k]) => k < every).map(([, ms]) => ms)
  const lastL = latency.filter(([k]) => k >= performances - every).map(([, ms]) => ms)
  say('| mark → board (ms) | median | p99 | count |')
  say('|---|---|---|---|')
  say(`| first ${every} | ${quantile(firstL, 0.5)} | ${quantile(firstL, 0.99)} | ${firstL.length} |`)
  say(`| last ${every} | ${quantile(lastL, 0.5)} | ${quantile(lastL, 0.99)} | ${lastL.length} |`)
  if (missed.length) say(`marks never seen on the board: performances ${missed.join(', ')}`)
  say('')

  // --- every stored round score against its stored marks ---
  const rows = (sql) => {
    const text = sqlite(db, sql, { json: true })
    return text ? JSON.parse(text) : []
  }
  const scores = new Map(
    rows(`select participant_id, order_round, final_score from participant_score where event_id = ${q(eventId)}`).map((r) => [
      `${r.participant_id}|${r.order_round}`,
      r.final_score,
    ]),
  )
  const details = rows(
    `select participant_id, order_round, key_label, user_id, value_score from participant_score_detail where event_id = ${q(eventId)} and type_score = 'final'`,
  )
  const middle = (xs) => (xs.length >= 3 ? [...xs].sort((a, b) => a - b).slice(1, -1) : xs)
  const mean = (xs) => (xs.length ? xs.reduce((s, x) => s + x, 0) / xs.length : 0)
  const mismatches = []
  const byRound = new Map()
  for (const d of details)
    (
      byRound.get(`${d.participant_id}|${d.order_round}`) ??
      byRound.set(`${d.participant_id}|${d.order_round}`, []).get(`${d.participant_id}|${d.order_round}`)
    ).push(d)
  for (const [key, marks] of byRound) {
    const of = (label) => marks.filter((m) => m.key_label === label).map((m) => m.value_score)
    const users = new Set(marks.map((m) => m.user_id))
    const final =
      users.size === referees.length
        ? Math.round((mean(middle(of('accuracy_score'))) + mean(middle(of('presentation_score')))) * 1000) / 1000
        : 0
    const storedFinal = scores.get(key)
    if (storedFinal === undefined || Math.abs(storedFinal - final) > 1e-9)
      mismatches.push(`${key}: stored ${storedFinal ?? 'none'}, marks give ${final}`)
  }
  for (const key of scores.keys()) if (!byRound.has(key)) mismatches.push(`${key}: a round score without marks`)
  // And every performance's marks were the ones the referees sent.
  let wrongMarks = 0
  for (const [k, ids] of performed)
    for (const [side, id] of ids.entries())
      for (const [i, referee] of referees.entries()) {
        const want = marksOf(k, i, side)
        const got = details.filter((d) => d.participant_id === id && d.user_id === referee.id)
        for (const [label, value] of Object.entries(want))
          if (got.find((d) => d.key_label === label)?.value_score !== value) wrongMarks += 1
      }
  const performedParticipants = performed.reduce((s, [, ids]) => s + ids.length, 0)
  say(
    `round scores: ${scores.size} stored for ${performedParticipants} participants performed; ${mismatches.length} not equal to their marks; ${wrongMarks} marks not as sent`,
  )
  for (const m of mismatches.slice(0, 20)) say(`  mismatch ${m}`)
  say('')

  // --- the targets ---
  const verdict = (ok) => (ok ? 'pass' : 'FAIL')
  say('targets:')
  for (const name of ['operator', 'media 1', 'media 2']) {
    const g = growth[name]
    say(
      `  ${verdict(g <= 10)}  ${name} PSS grows ${Number.isNaN(g) ? '-' : g.toFixed(1)} MB per 100 performances after the first ${every} (at most 10)`,
    )
  }
  say(`  ${verdict(cpu.operator <= 0.3)}  operator CPU ${cpu.operator.toFixed(3)} s per performance (at most 0.3)`)
  for (const name of ['media 1', 'media 2'])
    say(`  ${verdict(cpu[name] <= 0.15)}  ${name} CPU ${cpu[name].toFixed(3)} s per performance (at most 0.15)`)
  const p99First = quantile(firstL, 0.99)
  const p99Last = quantile(lastL, 0.99)
  say(
    `  ${verdict(p99Last <= p99First)}  mark → board p99 of the last ${every} ${p99Last} ms, of the first ${p99First} ms (no worse)`,
  )
  say(
    `  ${verdict(mismatches.length === 0 && wrongMarks === 0 && scores.size === performedParticipants)}  every performed participant has one stored round score equal to its marks`,
  )
  if (withCounters) {
    say('')
    say('page counters (start, then every 50):')
    for (const [done, c] of counterRows) say(`  ${done}: ${JSON.stringify(c)}`)
  }
} finally {
  for (const d of devices) d.close()
  await host.stop()
  await xvfb.stop()
}
