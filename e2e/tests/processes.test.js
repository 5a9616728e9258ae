import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { readFileSync } from 'node:fs'
import { startXvfb, startHost, waitForApp, waitFor, sleep, descendants } from '../lib/harness.js'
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

// Every window runs in a web process of its own: a long task in one window
// never holds up another, and a crash reloads only the window it served.

let xvfb
let host
let main
let media = []
const athlete = participant(1)

function cmdline(pid) {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, 'utf8')
  } catch {
    return ''
  }
}

const webProcesses = () => descendants(host.hostPid).filter((p) => cmdline(p).includes('WebKitWebProcess'))

// Local ports of the sockets held open to the relay, by the windows and by the test's own devices.
function relayClientPorts() {
  const ports = new Set()
  for (const line of readFileSync('/proc/net/tcp', 'utf8').split('\n').slice(1)) {
    const f = line.trim().split(/\s+/)
    if (f.length > 3 && f[3] === '01' && f[2].endsWith(':1389')) ports.add(f[1].split(':')[1])
  }
  return ports
}

// A page's own relay client that answers a probe with a value kept in the
// page, so that the test can tell from outside, once a crash has ended the
// driver's session, whether the page is still the same one.
const installProbe = (handle, value) =>
  inWindow(host.driver, handle, () =>
    host.driver.executeScript(
      `window.keptValue = arguments[0]
       const probe = new WebSocket('ws://127.0.0.1:5001')
       probe.onmessage = (e) => { if (e.data === '{"probe":"ask"}') probe.send(JSON.stringify({ probe: 'answer', value: window.keptValue })) }
       return new Promise((resolve) => (probe.onopen = () => resolve(true)))`,
      value,
    ),
  )

async function probeAnswers(client) {
  client.messages.length = 0
  client.send('{"probe":"ask"}')
  await sleep(1000)
  return client.messages
    .map((m) => JSON.parse(m))
    .filter((m) => m.probe === 'answer')
    .map((m) => m.value)
    .sort()
}

// Waits until `count` relay connections are there that were not before.
async function newConnections(connected, count, what) {
  await waitFor(() => [...relayClientPorts()].filter((p) => !connected.has(p)).length === count, { timeout: 30000, what })
  return [...relayClientPorts()].filter((p) => connected.has(p)).length
}

let operatorProcess
// The web process of each media window, in the order of `media`.
let mediaProcesses = []
let mediaLabels = []

// Opens a media window and answers its handle and the web process it started
// (null when it started none: the first test tells, the others still run).
async function openMediaWithProcess(driver, label) {
  const before = new Set(webProcesses())
  const handle = await openMediaWindow(driver, label)
  const fresh = () => webProcesses().filter((p) => !before.has(p))
  const started = await waitFor(() => fresh().length === 1 && fresh()[0], {
    timeout: 5000,
    what: `the web process of ${label}`,
  }).catch(() => null)
  return [handle, started]
}

before(async () => {
  xvfb = await startXvfb()
  host = await startHost({ display: xvfb.display })
  const { driver } = host
  await waitForApp(driver)
  await waitFor(() => driver.executeScript('return document.querySelector("[data-status-ws]")?.textContent?.trim() === "OPEN"'), {
    timeout: 15000,
    what: 'the main window online',
  })
  main = await driver.getWindowHandle()
  await seedEvent(driver, [athlete])
  await writeSettings(driver, {
    id_event: eventId,
    refereeList: referees,
    modeScoring: 'tkd-poomsae-single',
    orderRound: 1,
    prefixStorage: null,
    showRangking: 'no',
    beginScoring: false,
    activeInCourtPersist: [athlete],
  })
  ;[operatorProcess] = webProcesses()
  mediaLabels = [`tab-${Date.now()}`, `tab-${Date.now() + 1}`]
  for (const label of mediaLabels) {
    const [handle, started] = await openMediaWithProcess(driver, label)
    media.push(handle)
    mediaProcesses.push(started)
  }
  await waitFor(() => relayClientPorts().size === 3, { timeout: 15000, what: 'three windows connected to the relay' })
})

after(async () => {
  await host?.stop()
  await xvfb?.stop()
})

test('the operator window and each media window have a web process of their own', () => {
  const processes = webProcesses()
  assert.equal(processes.length, 3, `web processes: ${processes}`)
  assert.ok(processes.includes(operatorProcess), 'the operator window kept the process it started in')
  assert.equal(new Set([operatorProcess, ...mediaProcesses]).size, 3, `operator ${operatorProcess}, media ${mediaProcesses}`)
  for (const p of mediaProcesses) assert.ok(processes.includes(p))
})

// The busy window, and the mark the referee sends meanwhile.
for (const [busy, mark] of [
  ['the operator window', 2.75],
  ['the other media window', 3.25],
])
  test(`a 3 s task in ${busy} holds up neither a media clock nor a referee mark`, async () => {
    const { driver } = host
    const busyWindow = busy === 'the operator window' ? main : media[1]
    const shown = mark.toFixed(2)
    await writeSettings(driver, { beginScoring: true })
    for (const w of media) await waitForScreen(driver, w, 'live')
    // Past the window's delayed detail load after the participant came on the mat.
    await sleep(2500)
    const [device] = await refereeDevices(1)
    try {
      await inWindow(driver, busyWindow, () =>
        driver.executeScript(`setTimeout(() => {
        window.busyFrom = Date.now()
        while (Date.now() - window.busyFrom < 3000);
        window.busyTo = Date.now()
      }, 300)`),
      )
      // The page's own record of each new value of the clock, to tell a late
      // tick in the page from a late reading when the check below fails.
      await inWindow(driver, media[0], () =>
        driver.executeScript(`const timer = document.querySelector('[data-board=live] [data-timer]')
        window.clockSeen = []
        window.clockWatch?.disconnect()
        window.clockWatch = new MutationObserver(() => window.clockSeen.push({ at: Date.now(), text: timer.textContent.trim() }))
        window.clockWatch.observe(timer, { subtree: true, characterData: true, childList: true })`),
      )
      const clock = []
      let markAt = null
      let sent = false
      await inWindow(driver, media[0], async () => {
        const end = Date.now() + 4000
        while (Date.now() < end) {
          const seen = await driver.executeScript(`return {
          timer: document.querySelector('[data-board=live] [data-timer]')?.textContent?.trim() ?? null,
          mark: document.querySelector('[data-board=live] [data-row=accuracy_score] td:nth-child(2) [data-mark]')?.textContent?.trim() ?? null,
        }`)
          const at = Date.now()
          clock.push({ at, text: seen.timer })
          if (seen.mark === shown && markAt === null) markAt = at
          if (!sent && clock.length > 1 && at - clock[0].at > 1200) {
            device.send(scoreMessage(referees[0].id, athlete.id_participant, 1, { accuracy_score: mark }))
            sent = true
          }
          await sleep(100)
        }
      })
      const { busyFrom, busyTo } = await inWindow(driver, busyWindow, () =>
        driver.executeScript('return { busyFrom: window.busyFrom, busyTo: window.busyTo }'),
      )
      const clockSeen = await inWindow(driver, media[0], () => driver.executeScript('return window.clockSeen'))
      assert.ok(busyTo - busyFrom >= 3000, `the task in ${busy} ran ${busyTo - busyFrom} ms`)
      const during = clock.filter((s) => s.at >= busyFrom && s.at <= busyTo)
      assert.ok(during.length >= 6, `the clock was read ${during.length} times during the task`)
      // When the shown time changed: a new value at least once a second all through the task.
      const changes = [busyFrom]
      for (let i = 1; i < clock.length; i++)
        if (clock[i].text !== clock[i - 1].text && clock[i].at >= busyFrom && clock[i].at <= busyTo) changes.push(clock[i].at)
      changes.push(busyTo)
      const gaps = changes.slice(1).map((t, i) => t - changes[i])
      assert.ok(
        Math.max(...gaps) <= 1250,
        `gaps between new values of the clock: ${gaps} (task ${busyFrom} to ${busyTo}, read ${JSON.stringify(during)}, changed in the page ${JSON.stringify(clockSeen)})`,
      )
      assert.ok(markAt !== null && markAt < busyTo, `the mark was on the board at ${markAt}, the task ended at ${busyTo}`)
      // And stored under the participant on the mat, as the referee sent it.
      await waitFor(
        () =>
          sqlite(
            databaseOf(host.home),
            `SELECT value_score FROM participant_score_detail WHERE participant_id = '${athlete.id_participant}' AND order_round = 1 AND key_label = 'accuracy_score' AND user_id = '${referees[0].id}'`,
          ) === String(mark),
        { what: `the mark ${mark} stored` },
      )
    } finally {
      device.close()
    }
    await waitFor(() => relayClientPorts().size === 3, { what: 'the device gone' })
  })

// A crash of a page the driver controls ends the driver's session (the host
// runs on): from here on the test watches the relay, the processes and the log.
test('a killed media window process reloads only that window, again each time, three times in a row', async () => {
  await installProbe(main, 'operator state')
  for (const [i, w] of media.entries()) await installProbe(w, `media state ${i}`)
  // Three app connections and three probes.
  await waitFor(() => relayClientPorts().size === 6, { what: 'the probes connected' })
  const [client] = await refereeDevices(1)
  try {
    assert.deepEqual(await probeAnswers(client), ['media state 0', 'media state 1', 'operator state'])
    for (let kill = 1; kill <= 3; kill++) {
      const connected = relayClientPorts()
      const others = webProcesses().filter((p) => p !== mediaProcesses[0])
      process.kill(mediaProcesses[0], 'SIGKILL')
      // Its app connection comes back (its probe, the first time, does not).
      const kept = await newConnections(connected, 1, `the media window connected again after kill ${kill}`)
      assert.equal(kept, connected.size - (kill === 1 ? 2 : 1), `connections kept after kill ${kill}`)
      // The operator's page and the other media window, their processes and connections are untouched.
      assert.deepEqual(
        await probeAnswers(client),
        ['media state 1', 'operator state'],
        `pages that kept their state after kill ${kill}`,
      )
      const processes = await waitFor(() => webProcesses().length === 3 && webProcesses(), {
        what: `a process for the window after kill ${kill}`,
      })
      for (const p of others) assert.ok(processes.includes(p), `process ${p} kept after kill ${kill}`)
      mediaProcesses[0] = processes.find((p) => !others.includes(p))
    }
  } finally {
    client.close()
  }
  const log = host.stderr()
  const reloaded = log.match(/the web process of tab-\d+ ended; reloading/g) ?? []
  assert.equal(reloaded.length, 3, log)
  assert.equal(new Set(reloaded).size, 1, `one window reloaded: ${reloaded}`)
  assert.ok(reloaded[0].includes(mediaLabels[0]), `${reloaded[0]} names ${mediaLabels[0]}`)
  assert.match(log, /the web process of tab-\d+ ended 2 times in a row; reloading in 1 s/)
  assert.match(log, /the web process of tab-\d+ ended 3 times in a row; reloading in 5 s/)
  assert.doesNotMatch(log, /the web process of main/)
})

test("a killed operator process reloads only the operator's window", async () => {
  // The three windows' own connections, the operator page's probe and the second media window's.
  await waitFor(() => relayClientPorts().size === 5, { what: "the test's client gone" })
  const connected = relayClientPorts()
  process.kill(operatorProcess, 'SIGKILL')
  // Its app connection and its probe go; the media windows keep theirs.
  const kept = await newConnections(connected, 1, 'the operator window connected again')
  assert.equal(kept, connected.size - 2, "the media windows' connections kept")
  const processes = await waitFor(() => webProcesses().length === 3 && webProcesses(), {
    what: 'a process for the operator window',
  })
  for (const p of mediaProcesses) assert.ok(processes.includes(p), `media process ${p} kept`)
  assert.match(host.stderr(), /the web process of main ended; reloading/)
})
