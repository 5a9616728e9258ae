// Start-up benchmark: cold start to the live connection, with a timeline of
// where the time goes, and memory and CPU of the host with its WebKit
// processes, each against Chromium app mode on a static page in the same run.
// Run: node bench/startup/startup.mjs [runs] [memory|start] [shipped]   (needs a built tree; make bench)
// Run it in a network namespace of its own: it uses port 5001.
import { spawn } from 'node:child_process'
import { readFileSync, readdirSync, writeFileSync, existsSync, mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { createRequire } from 'node:module'
import {
  startXvfb,
  startHost,
  makeHome,
  shippedBinary,
  waitForApp,
  inPage,
  sleep,
  waitFor,
  descendants,
} from '../../e2e/lib/harness.js'

// The e2e folder's packages serve the bench too.
const { WebSocketServer } = createRequire(new URL('../../e2e/package.json', import.meta.url))('ws')

const runs = Number(process.argv[2] ?? 5)
// "memory" or "start" runs only that half.
const only = process.argv[3] ?? ''
const ticks = 100 // USER_HZ on Linux
const chromiumBinary = ['/usr/bin/chromium', '/usr/bin/chromium-browser'].find(existsSync)
const miniBrowser = ['/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser'].find(existsSync)
const now = () => performance.timeOrigin + performance.now()

function bootTimeMs() {
  const line = readFileSync('/proc/stat', 'utf8')
    .split('\n')
    .find((l) => l.startsWith('btime '))
  return Number(line.split(' ')[1]) * 1000
}

function stat(pid) {
  const text = readFileSync(`/proc/${pid}/stat`, 'utf8')
  const rest = text.slice(text.lastIndexOf(')') + 2).split(' ')
  return { ppid: Number(rest[1]), utime: Number(rest[11]), stime: Number(rest[12]), start: Number(rest[19]) }
}

function pss(pid) {
  try {
    return Number(/Pss:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'))?.[1] ?? 0)
  } catch {
    return 0
  }
}

function anon(pid) {
  try {
    return Number(/Pss_Anon:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'))?.[1] ?? 0)
  } catch {
    return 0
  }
}

// Memory of a process tree as it would be on an otherwise idle machine: PSS
// shrinks when other programs map the same libraries (other WebKit or
// Chromium instances on a shared machine), so file-backed and shared mappings
// count once per tree with their resident size, anonymous ones with their PSS.
function footprint(pids) {
  const files = new Map()
  let anonKb = 0
  for (const pid of pids) {
    let text
    try {
      text = readFileSync(`/proc/${pid}/smaps`, 'utf8')
    } catch {
      continue
    }
    let key = null
    for (const line of text.split('\n')) {
      const head = /^([0-9a-f]+)-([0-9a-f]+) \S+ ([0-9a-f]+) (\S+) (\d+)/.exec(line)
      if (head) {
        const size = parseInt(head[2], 16) - parseInt(head[1], 16)
        key = head[5] === '0' ? null : `${head[4]}:${head[5]}:${head[3]}:${size}`
        continue
      }
      const rss = key && /^Rss:\s+(\d+)/.exec(line)
      if (rss) files.set(key, Math.max(files.get(key) ?? 0, Number(rss[1])))
      const pss = !key && /^Pss:\s+(\d+)/.exec(line)
      if (pss) anonKb += Number(pss[1])
    }
  }
  return anonKb + [...files.values()].reduce((a, b) => a + b, 0)
}

const tree = (pid) => [pid, ...descendants(pid)]
const treePss = (pid) => tree(pid).reduce((a, p) => a + pss(p), 0)
const treeAnon = (pid) => tree(pid).reduce((a, p) => a + anon(p), 0)
const cpuTicks = (pids) =>
  pids.reduce((a, p) => {
    try {
      const s = stat(p)
      return a + s.utime + s.stime
    } catch {
      return a
    }
  }, 0)

function running(pid) {
  try {
    const state = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1]?.[0]
    return state !== 'Z' && state !== 'X'
  } catch {
    return false
  }
}

// Names of a process's threads: the host names its own (runtime workers,
// database workers), which marks its start-up steps from outside.
function threadNames(pid) {
  try {
    return readdirSync(`/proc/${pid}/task`).map((t) => {
      try {
        return readFileSync(`/proc/${pid}/task/${t}/comm`, 'utf8').trim()
      } catch {
        return ''
      }
    })
  } catch {
    return []
  }
}

function cmdline(pid) {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, 'utf8').replaceAll('\0', ' ')
  } catch {
    return ''
  }
}

// Sockets of the namespace on a port: listening, and established from a client.
function portState(port) {
  const hex = port.toString(16).toUpperCase().padStart(4, '0')
  let listening = false
  let connected = false
  for (const line of readFileSync('/proc/net/tcp', 'utf8').split('\n').slice(1)) {
    const f = line.trim().split(/\s+/)
    if (f.length < 4) continue
    const local = f[1].split(':')[1]
    const remote = f[2].split(':')[1]
    if (f[3] === '0A' && local === hex) listening = true
    if (f[3] === '01' && remote === hex) connected = true
  }
  return { listening, connected }
}

function median(xs) {
  const s = [...xs].sort((a, b) => a - b)
  return s.length ? s[Math.floor(s.length / 2)] : NaN
}
const spread = (xs) => (xs.length ? `${Math.min(...xs).toFixed(0)}–${Math.max(...xs).toFixed(0)}` : '-')

async function stopTree(child) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return
  const helpers = descendants(child.pid)
  const exited = new Promise((r) => child.once('exit', r))
  child.kill('SIGTERM')
  await Promise.race([exited, sleep(3000)])
  if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL')
  await waitFor(() => helpers.every((p) => !running(p)), {
    timeout: 3000,
    what: 'helpers',
  }).catch(() => {
    for (const p of helpers) {
      try {
        process.kill(p, 'SIGKILL')
      } catch {
        /* gone */
      }
    }
  })
}

function plainEnv(display, home) {
  const env = { ...process.env, ...home.env, DISPLAY: display }
  delete env.WAYLAND_DISPLAY
  delete env.WEBKIT_DISABLE_COMPOSITING_MODE
  delete env.LIBGL_ALWAYS_SOFTWARE
  return env
}

// The shipped program on a fresh profile, observed from outside: when its
// helper processes appear, when the relay listens, when the database file is
// created and when the page's socket is established.
async function coldHost(display, extraEnv = {}) {
  await waitFor(() => !portState(5001).listening, { timeout: 10000, what: 'port 5001 to be free' })
  const home = makeHome()
  const db = join(home.env.XDG_DATA_HOME, 'tavrel', 'tavrel.db')
  const marks = {}
  const t0 = now()
  const child = spawn(shippedBinary, [], { env: { ...plainEnv(display, home), ...extraEnv }, stdio: 'ignore' })
  try {
    const end = t0 + 20000
    while (now() < end && !marks.connected) {
      const t = now() - t0
      if (!marks.sql) {
        const names = threadNames(child.pid)
        if (!marks.gtk && names.includes('tavrel-runtime')) marks.gtk = t
        if (names.includes('tavrel-sql')) marks.sql = t
      }
      if (!marks.web || !marks.network) {
        for (const p of descendants(child.pid)) {
          const c = cmdline(p)
          if (!marks.web && c.includes('WebKitWebProcess')) marks.web = t
          if (!marks.network && c.includes('WebKitNetworkProcess')) marks.network = t
        }
      }
      const port = portState(5001)
      if (!marks.relay && port.listening) marks.relay = t
      if (!marks.database && existsSync(db)) marks.database = t
      if (port.connected) marks.connected = t
      await sleep(2)
    }
    return marks
  } finally {
    await stopTree(child)
    home.remove()
  }
}

// A static page that opens a WebSocket, shown by a peer browser; done when the
// bench's own server sees the connection.
async function coldPeer(display, server, argsFor) {
  const profile = mkdtempSync(join(tmpdir(), 'tavrel-bench-peer-'))
  const home = { env: { HOME: profile, XDG_CONFIG_HOME: join(profile, 'config'), XDG_CACHE_HOME: join(profile, 'cache') } }
  const connected = new Promise((r) => server.once('connection', () => r(now())))
  const [command, ...args] = argsFor(profile)
  const t0 = now()
  const child = spawn(command, args, { env: plainEnv(display, home), stdio: 'ignore' })
  try {
    const at = await Promise.race([connected, sleep(20000).then(() => NaN)])
    return at - t0
  } finally {
    server.removeAllListeners('connection')
    await stopTree(child)
    rmSync(profile, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 })
  }
}

const chromiumArgs = (profile) => [
  chromiumBinary,
  '--no-sandbox', // the bench runs as root here; the sandbox refuses root
  `--user-data-dir=${profile}`,
  '--no-first-run',
  '--no-default-browser-check',
  '--disable-features=Translate,MediaRouter',
  '--password-store=basic',
]

function staticPage(dir, port) {
  const file = join(dir, 'page.html')
  writeFileSync(
    file,
    `<!doctype html><html><head><meta charset="utf-8"><title>peer</title></head>
     <body><h1>peer</h1><script>new WebSocket('ws://127.0.0.1:${port}')</script></body></html>`,
  )
  return `file://${file}`
}

// Memory of a process tree once it has settled: the median of a few samples.
async function settle(pid, ms = 3000) {
  await sleep(ms)
  const samples = []
  for (let i = 0; i < 3; i++) {
    samples.push(treePss(pid))
    await sleep(500)
  }
  return median(samples)
}

async function hostMemory(display, { openMedia = 2, env = {} } = {}) {
  const host = await startHost({
    display,
    env: (home) => ({ ...plainEnv(display, home), ...env }),
    keepCompositing: true,
  })
  try {
    await waitForApp(host.driver, 30000)
    const one = await settle(host.hostPid)
    for (let n = 1; n <= openMedia; n++) {
      await inPage(
        host.driver,
        `return window.__TAVREL_INTERNALS__.invoke('webview|create_webview_window',
           { options: { label: 'tab-' + (Date.now() + a[0]), url: '/#/media', title: 'TAVREL' } })`,
        n,
      )
    }
    await waitFor(async () => (await host.driver.getAllWindowHandles()).length >= 1 + openMedia, {
      timeout: 10000,
      what: 'the media windows',
    })
    const three = await settle(host.hostPid, 5000)
    const threeAnon = treeAnon(host.hostPid)
    const threeAlone = footprint(tree(host.hostPid))
    const webAnon = descendants(host.hostPid)
      .filter((p) => cmdline(p).includes('WebKitWebProcess'))
      .map(anon)
    return { one, three, threeAnon, threeAlone, webAnon }
  } finally {
    await host.stop()
  }
}

async function chromiumMemory(display, server, port, windows = 3) {
  const profile = mkdtempSync(join(tmpdir(), 'tavrel-bench-peer-'))
  const page = staticPage(profile, port)
  const home = { env: { HOME: profile, XDG_CONFIG_HOME: join(profile, 'config'), XDG_CACHE_HOME: join(profile, 'cache') } }
  const first = spawn(chromiumArgs(profile)[0], [...chromiumArgs(profile).slice(1), `--app=${page}`], {
    env: plainEnv(display, home),
    stdio: 'ignore',
  })
  try {
    let seen = 0
    server.on('connection', () => seen++)
    await waitFor(() => seen >= 1, { timeout: 20000, what: 'chromium window 1' })
    const one = await settle(first.pid)
    for (let n = 2; n <= windows; n++) {
      // A second start hands the window to the running browser and exits.
      const more = spawn(chromiumArgs(profile)[0], [...chromiumArgs(profile).slice(1), `--app=${page}`], {
        env: plainEnv(display, home),
        stdio: 'ignore',
      })
      await waitFor(() => seen >= n, { timeout: 20000, what: `chromium window ${n}` })
      await Promise.race([new Promise((r) => more.once('exit', r)), sleep(5000)])
    }
    const three = await settle(first.pid, 4000)
    const threeAnon = treeAnon(first.pid)
    const threeAlone = footprint(tree(first.pid))
    server.removeAllListeners('connection')
    return { one, three, threeAnon, threeAlone }
  } finally {
    await stopTree(first)
    rmSync(profile, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 })
  }
}

// CPU of the host tree while a full-screen media window shows its animated idle screen.
async function mediaCpu(display, seconds = 10, env = {}) {
  const host = await startHost({
    display,
    env: (home) => ({ ...plainEnv(display, home), ...env }),
    keepCompositing: true,
  })
  try {
    await waitForApp(host.driver, 30000)
    await inPage(
      host.driver,
      `return window.__TAVREL_INTERNALS__.invoke('webview|create_webview_window',
         { options: { label: 'tab-' + Date.now(), url: '/#/media', title: 'TAVREL', fullscreen: true } })`,
    )
    await sleep(4000)
    const pids = tree(host.hostPid)
    const before = cpuTicks(pids)
    await sleep(seconds * 1000)
    return ((cpuTicks(pids) - before) / ticks / seconds) * 100
  } finally {
    await host.stop()
  }
}

// Page-side timings of one start of the automation build: the page's own
// navigation entry and the marks its start-up leaves (ui/shell/startupMarks.ts),
// in ms after the host process started.
const pageSteps = [
  ['origin', 'navigation start (page time origin)'],
  ['response', 'document received (first request served)'],
  ['tavrel:bundle', 'entry bundle evaluated'],
  ['dcl', 'DOM content loaded'],
  ['tavrel:mounted', 'app mounted'],
  ['tavrel:database', 'database ready (schema run)'],
  ['tavrel:address', 'get_local_ip answered'],
  ['tavrel:ready', 'start-up done, main view shown'],
  ['tavrel:open', 'live connection open'],
  ['load', 'load event'],
]

async function pageTimeline(display) {
  const host = await startHost({ display, env: (home) => plainEnv(display, home), keepCompositing: true })
  try {
    const started = bootTimeMs() + (stat(host.hostPid).start / ticks) * 1000
    await waitForApp(host.driver, 30000)
    await waitFor(() => host.driver.executeScript("return performance.getEntriesByName('tavrel:open').length > 0"), {
      timeout: 10000,
      interval: 20,
      what: 'socket OPEN',
    }).catch(() => {})
    const t = await host.driver.executeScript(`
      const nav = performance.getEntriesByType('navigation')[0] || {}
      const at = { origin: 0, response: nav.responseEnd, dcl: nav.domContentLoadedEventEnd, load: nav.loadEventEnd }
      for (const m of performance.getEntriesByType('mark')) if (!(m.name in at)) at[m.name] = m.startTime
      return { timeOrigin: performance.timeOrigin, at }`)
    const out = {}
    for (const [key] of pageSteps) if (Number.isFinite(t.at[key])) out[key] = t.timeOrigin + t.at[key] - started
    return out
  } finally {
    await host.stop()
  }
}

const xvfb = await startXvfb({ wm: true })
const server = new WebSocketServer({ host: '127.0.0.1', port: 0 })
await new Promise((r) => server.once('listening', r))
const peerPort = server.address().port
const pageDir = mkdtempSync(join(tmpdir(), 'tavrel-bench-page-'))
const page = staticPage(pageDir, peerPort)
const cold = { host: [], chromium: [], minibrowser: [] }
const marks = []
// "shipped" as the third argument leaves out the compositing-off reference.
const variants = [
  { name: 'as shipped', env: {} },
  ...(process.argv[4] === 'shipped'
    ? []
    : [{ name: 'compositing off (WEBKIT_DISABLE_COMPOSITING_MODE=1)', env: { WEBKIT_DISABLE_COMPOSITING_MODE: '1' } }]),
]
const memory = []
let chromium = null
let timeline = []
try {
  // Interleaved, so that the machine's noise falls on every peer alike.
  for (let i = 0; i < (only === 'memory' ? 0 : runs); i++) {
    const m = await coldHost(xvfb.display)
    marks.push(m)
    if (m.connected) cold.host.push(m.connected)
    if (chromiumBinary) {
      const t = await coldPeer(xvfb.display, server, (profile) => [...chromiumArgs(profile), `--app=${page}`])
      if (Number.isFinite(t)) cold.chromium.push(t)
    }
    if (miniBrowser) {
      const t = await coldPeer(xvfb.display, server, () => [miniBrowser, page])
      if (Number.isFinite(t)) cold.minibrowser.push(t)
    }
  }
  for (let i = 0; i < (only === 'memory' ? 0 : Math.min(runs, 5)); i++) timeline.push(await pageTimeline(xvfb.display))
  for (const v of only === 'start' ? [] : variants) {
    const ms = []
    for (let i = 0; i < runs; i++) ms.push(await hostMemory(xvfb.display, { env: v.env }))
    memory.push({
      ...v,
      one: median(ms.map((m) => m.one)),
      three: median(ms.map((m) => m.three)),
      threes: ms.map((m) => m.three),
      threeAnon: median(ms.map((m) => m.threeAnon)),
      threeAlone: median(ms.map((m) => m.threeAlone)),
      alones: ms.map((m) => m.threeAlone),
      webAnon: ms[0].webAnon,
      cpus: await (async () => {
        const xs = []
        for (let i = 0; i < Math.min(runs, 3); i++) xs.push(await mediaCpu(xvfb.display, 10, v.env))
        return xs
      })(),
    })
  }
  if (chromiumBinary && only !== 'start') {
    const cs = []
    for (let i = 0; i < runs; i++) cs.push(await chromiumMemory(xvfb.display, server, peerPort))
    chromium = {
      one: median(cs.map((c) => c.one)),
      three: median(cs.map((c) => c.three)),
      threes: cs.map((c) => c.three),
      threeAnon: median(cs.map((c) => c.threeAnon)),
      threeAlone: median(cs.map((c) => c.threeAlone)),
      alones: cs.map((c) => c.threeAlone),
    }
  }
} finally {
  server.close()
  await xvfb.stop()
  rmSync(pageDir, { recursive: true, force: true })
}

const fmt = (xs) => (xs.length ? `${median(xs).toFixed(0)} (${spread(xs)}, n=${xs.length})` : 'not run')
const mb = (kb) => (kb / 1024).toFixed(0)
console.log(`\n### Cold start to the live connection (ms, median (min–max)), fresh profile`)
console.log('| program | start to connected |')
console.log('|---|---|')
console.log(`| tavrel (shipped) | ${fmt(cold.host)} |`)
console.log(`| Chromium app mode, static page | ${chromiumBinary ? fmt(cold.chromium) : 'not installed'} |`)
console.log(`| MiniBrowser, static page | ${miniBrowser ? fmt(cold.minibrowser) : 'not installed'} |`)
if (cold.chromium.length) console.log(`| ratio tavrel / Chromium | ${(median(cold.host) / median(cold.chromium)).toFixed(2)} |`)

console.log(`\n### Timeline of the shipped start (ms after spawn, median of ${marks.length}; 2 ms polling from outside)`)
console.log('| step | ms |')
console.log('|---|---|')
for (const [key, label] of [
  // The file-system service starts the runtime when it is built, before GTK.
  ['gtk', 'runtime workers seen (services built, before GTK starts)'],
  ['web', 'web process seen'],
  ['network', 'network process seen'],
  ['relay', 'relay listening on 5001'],
  ['sql', 'database worker seen (sql load)'],
  ['database', 'database file created'],
  ['connected', 'page socket established'],
])
  console.log(`| ${label} | ${fmt(marks.map((m) => m[key]).filter(Number.isFinite))} |`)
console.log(
  `\n### Page side of the automation build (ms after the host process started, 10 ms resolution; median (min–max) of ${timeline.length})`,
)
console.log('| step | ms after process start | ms after navigation start |')
console.log('|---|---|---|')
for (const [key, label] of pageSteps) {
  const xs = timeline.map((t) => t[key]).filter(Number.isFinite)
  const rel = timeline.filter((t) => Number.isFinite(t[key])).map((t) => t[key] - t.origin)
  console.log(`| ${label} | ${fmt(xs)} | ${fmt(rel)} |`)
}

console.log(
  `\n### Memory (PSS of the whole process tree, MB, median of ${runs} starts) and CPU of a full-screen animated media window`,
)
console.log(
  '| program | 1 window | main + 2 media (min–max) | main + 2 media, shared pages once (min–max) | anon PSS only | web processes anon PSS (MB) | media full screen CPU (% of a core) |',
)
console.log('|---|---|---|---|---|---|---|')
const range = (xs) => `${mb(Math.min(...xs))}–${mb(Math.max(...xs))}`
for (const m of memory)
  console.log(
    `| tavrel, ${m.name} | ${mb(m.one)} | ${mb(m.three)} (${range(m.threes)}) | ${mb(m.threeAlone)} (${range(m.alones)}) | ${mb(m.threeAnon)} | ${m.webAnon.map(mb).join(' + ')} | ${median(m.cpus).toFixed(1)} (${m.cpus.map((c) => c.toFixed(0)).join(', ')}) |`,
  )
if (chromium) {
  console.log(
    `| Chromium app mode, static page (3 windows) | ${mb(chromium.one)} | ${mb(chromium.three)} (${range(chromium.threes)}) | ${mb(chromium.threeAlone)} (${range(chromium.alones)}) | ${mb(chromium.threeAnon)} | - | - |`,
  )
  for (const m of memory)
    console.log(
      `| ratio 3 windows, tavrel ${m.name} / Chromium | | ${(m.three / chromium.three).toFixed(2)} | ${(m.threeAlone / chromium.threeAlone).toFixed(2)} | ${(m.threeAnon / chromium.threeAnon).toFixed(2)} | | |`,
    )
}
