// CPU of a full-screen media window per screen: the host, each WebKit web
// process, the network process and the X server, sampled from /proc/<pid>/stat.
// Variants switch single decorations off by a style sheet put into the window,
// to tell which element costs what.
// Run: node bench/media/cpu.mjs [runs] [--seconds=10] [--settle=3] [--only=idle,result] [--chromium]
//      (needs a built tree; make bench; run it in a network namespace of its own)
import { readFileSync, readdirSync, writeFileSync, mkdtempSync, rmSync } from 'node:fs'
import { spawn } from 'node:child_process'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { startXvfb, startHost, waitForApp, waitFor, sleep, descendants, childrenOf } from '../../e2e/lib/harness.js'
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

const args = process.argv.slice(2)
const option = (name, fallback) => args.find((a) => a.startsWith(`--${name}=`))?.split('=')[1] ?? fallback
const runs = Number(args.find((a) => /^\d+$/.test(a)) ?? 3)
const seconds = Number(option('seconds', 10))
const settleMs = Number(option('settle', 3)) * 1000
const only = option('only', null)?.split(',')
const withChromium = args.includes('--chromium')
const tick = 100 // USER_HZ on Linux

// Style sheets that switch one decoration off; selectors cover the pseudo-element
// border and any element-drawn one, so the same variant works on both.
const still = {
  chase: '.media-chasing::before, .media-chasing::after, [data-part=chasing-border] { display: none !important }',
  bounce: '[data-screen=idle] img { animation: none !important }',
  hex: '[data-part=hex-pattern] { display: none !important }',
  blink: '.blink { animation: none !important }',
  // The border is moved from script: hidden, nothing of it is drawn.
  all: '*, *::before, *::after { animation: none !important; transition: none !important } [data-part=chasing-border] { display: none !important }',
}
const scenarios = [
  { screen: 'idle', variants: ['shipped', 'chase', 'bounce', 'hex', 'all'] },
  { screen: 'enter', variants: ['shipped'] },
  { screen: 'live', variants: ['shipped', 'all'] },
  { screen: 'result', variants: ['shipped', 'blink', 'all'] },
].filter((s) => !only || only.includes(s.screen))
const variantLabel = (v) => (v === 'shipped' ? 'as built' : v === 'all' ? 'no animation at all' : `without ${v}`)

function cpuTicks(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8')
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ')
    return Number(fields[11]) + Number(fields[12]) // utime + stime
  } catch {
    return null
  }
}

function cmdline(pid) {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, 'utf8').replaceAll('\0', ' ')
  } catch {
    return ''
  }
}

// Per cent of one core for each named pid over the sampling time.
async function sample(pids) {
  const start = Object.fromEntries(Object.entries(pids).map(([k, p]) => [k, cpuTicks(p)]))
  const t0 = process.hrtime.bigint()
  await sleep(seconds * 1000)
  const elapsed = Number(process.hrtime.bigint() - t0) / 1e9
  const out = {}
  for (const [k, p] of Object.entries(pids)) {
    const end = cpuTicks(p)
    out[k] = start[k] === null || end === null ? NaN : ((end - start[k]) / tick / elapsed) * 100
  }
  return out
}

const webProcesses = (hostPid) => descendants(hostPid).filter((p) => cmdline(p).includes('WebKitWebProcess'))

function framesPerSecond(driver) {
  return driver.executeAsyncScript(`const done = arguments[0]; let n = 0; const t0 = performance.now()
    const f = (t) => { n++; if (t - t0 < 2000) requestAnimationFrame(f); else done(n / ((t - t0) / 1000)) }
    requestAnimationFrame(f)`)
}

function putStyle(driver, css) {
  return driver.executeScript(
    `let s = document.getElementById('bench-still')
     if (!s) { s = document.createElement('style'); s.id = 'bench-still'; document.head.append(s) }
     s.textContent = arguments[0]`,
    css,
  )
}

// One host: an event, a media window at full screen, every scenario and variant once.
async function oneRun(results) {
  const xvfb = await startXvfb({ wm: true })
  const xvfbPid = childrenOf(process.pid).find((p) => cmdline(p).startsWith('Xvfb'))
  // As shipped: the host chooses the rendering policy itself.
  const host = await startHost({ display: xvfb.display, keepCompositing: true })
  const devices = []
  try {
    const { driver } = host
    await waitForApp(driver, 30000)
    await waitFor(
      () => driver.executeScript('return document.querySelector("[data-status-ws]")?.textContent?.trim() === "OPEN"'),
      {
        timeout: 15000,
        what: 'the main window online',
      },
    )
    const athlete = participant(1)
    await seedEvent(driver, [athlete])
    await writeSettings(driver, {
      id_event: eventId,
      refereeList: referees,
      modeScoring: 'tkd-poomsae-single',
      orderRound: 1,
      prefixStorage: null,
      showRangking: 'no',
      beginScoring: false,
      activeInCourtPersist: [],
      mediaFullScreen: false,
    })
    const before = new Set(webProcesses(host.hostPid))
    const media = await openMediaWindow(driver)
    // The media window runs in a web process apart from the operator's and is
    // counted apart; should they ever share one, it is counted once.
    await sleep(1000)
    const mainWeb = [...before][0]
    const ownWeb = webProcesses(host.hostPid).find((p) => !before.has(p))
    const network = descendants(host.hostPid).find((p) => cmdline(p).includes('WebKitNetworkProcess'))
    await writeSettings(driver, { mediaFullScreen: true })
    await inWindow(driver, media, () =>
      waitFor(
        () =>
          driver.executeScript('return innerWidth === screen.width && innerHeight === screen.height && screen.width === 1920'),
        {
          timeout: 5000,
          what: 'the media window at full screen, 1920 by 1080',
        },
      ),
    )
    const pids = ownWeb
      ? { host: host.hostPid, 'media web': ownWeb, 'main web': mainWeb, network, Xvfb: xvfbPid }
      : { host: host.hostPid, 'web (all windows)': mainWeb, network, Xvfb: xvfbPid }

    for (const { screen, variants } of scenarios) {
      if (screen === 'idle') await writeSettings(driver, { activeInCourtPersist: [], beginScoring: false })
      if (screen === 'enter') await writeSettings(driver, { activeInCourtPersist: [athlete], beginScoring: false })
      if (screen === 'live' || screen === 'result')
        await writeSettings(driver, { activeInCourtPersist: [athlete], beginScoring: true })
      if (screen === 'result') {
        // Marks once the window has loaded the participant's stored details.
        await waitForScreen(driver, media, 'live', 15000)
        await sleep(2500)
        if (!devices.length) devices.push(...(await refereeDevices(3)))
        for (const [i, device] of devices.entries())
          device.send(
            scoreMessage(referees[i].id, athlete.id_participant, 1, {
              accuracy_score: 2.5 + i / 10,
              presentation_score: 4 + i / 10,
            }),
          )
      }
      await waitForScreen(driver, media, screen, 15000)
      for (const variant of variants) {
        await inWindow(driver, media, () => putStyle(driver, variant === 'shipped' ? '' : still[variant]))
        await sleep(settleMs)
        const figures = await sample(pids)
        // Frames the page gets drawn in: a saturated web process drops frames rather than using more CPU.
        figures['frames/s'] = await inWindow(driver, media, () => framesPerSecond(driver))
        const key = `${screen} | ${variantLabel(variant)}`
        for (const [proc, value] of Object.entries(figures)) ((results[key] ??= {})[proc] ??= []).push(value)
      }
      await inWindow(driver, media, () => putStyle(driver, ''))
    }
  } finally {
    for (const d of devices) d.close()
    await host.stop()
    await xvfb.stop()
  }
}

// A floor: Chromium in app mode, full screen, on a page with the idle screen's
// look and no animation, and on the same page with the same CSS animations.
async function chromiumRun(results) {
  const dir = mkdtempSync(join(tmpdir(), 'tavrel-bench-chromium-'))
  const page = (animated) => `<!doctype html><html><body style="margin:0;background:#fff">
    <style>
      .card { position: absolute; inset: 16px; border: 1px solid #ddd; border-radius: 14px }
      .card.anim::before, .card.anim::after { content: ''; position: absolute; inset: 0; border: 1px solid #111; border-radius: 10px; animation: chase 10s linear infinite }
      .card.anim::after { animation-delay: -5s }
      @keyframes chase { 0%,100% { clip-path: inset(0 0 90% 0) } 25% { clip-path: inset(0 90% 0 0) } 50% { clip-path: inset(90% 0 0 0) } 75% { clip-path: inset(0 0 0 90%) } }
      .logo { width: 250px; height: 200px; margin: 168px auto 0; background: #c33; border-radius: 50% }
      .anim .logo { animation: bounce 1s infinite }
      @keyframes bounce { 0%,100% { transform: translateY(-25%); animation-timing-function: cubic-bezier(0.8,0,1,1) } 50% { transform: none; animation-timing-function: cubic-bezier(0,0,0.2,1) } }
      h1 { text-align: center; font: 36px sans-serif; margin-top: 40px }
    </style>
    <div class="card ${animated ? 'anim' : ''}"><div class="logo"></div><h1>TAVREL POOMSAE</h1></div></body></html>`
  try {
    for (const animated of [false, true]) {
      const file = join(dir, `page-${animated}.html`)
      writeFileSync(file, page(animated))
      const xvfb = await startXvfb()
      const profile = join(dir, `profile-${animated}`)
      const proc = spawn(
        'chromium',
        [
          `--user-data-dir=${profile}`,
          '--no-first-run',
          '--no-default-browser-check',
          '--disable-gpu',
          '--start-fullscreen',
          '--window-size=1920,1080',
          `--app=file://${file}`,
        ],
        { env: { ...process.env, DISPLAY: xvfb.display }, stdio: 'ignore' },
      )
      try {
        await sleep(4000 + settleMs)
        const all = [proc.pid, ...descendants(proc.pid)]
        const byKind = {}
        for (const p of all) {
          const m = /--type=([a-z-]+)/.exec(cmdline(p))
          const kind = `chromium ${m ? m[1] : 'browser'}`
          ;(byKind[kind] ??= []).push(p)
        }
        const flat = Object.fromEntries(all.map((p) => [String(p), p]))
        const figures = await sample(flat)
        const key = `chromium page | ${animated ? 'same CSS animations' : 'static'}`
        for (const [kind, ps] of Object.entries(byKind)) {
          const sum = ps.reduce((s, p) => s + (figures[String(p)] || 0), 0)
          ;((results[key] ??= {})[kind] ??= []).push(sum)
        }
      } finally {
        proc.kill('SIGTERM')
        await Promise.race([new Promise((r) => proc.once('exit', r)), sleep(3000)])
        if (proc.exitCode === null && proc.signalCode === null) proc.kill('SIGKILL')
        await xvfb.stop()
      }
    }
  } finally {
    rmSync(dir, { recursive: true, force: true })
  }
}

function median(xs) {
  const s = xs.filter((x) => !Number.isNaN(x)).sort((a, b) => a - b)
  if (!s.length) return NaN
  const m = Math.floor(s.length / 2)
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2
}
const fmt = (x) => (Number.isNaN(x) ? '-' : x.toFixed(1))

const results = {}
for (let i = 0; i < runs; i++) {
  await oneRun(results)
  if (withChromium) await chromiumRun(results)
}

console.log(
  `CPU, % of one core, median of ${runs} runs of ${seconds} s each (min-max); frames/s: the media page's animation frames over 2 s; media window full screen 1920x1080`,
)
const procs = [...new Set(Object.values(results).flatMap((r) => Object.keys(r)))]
console.log(`| screen | variant | ${procs.join(' | ')} |`)
console.log(`|---|---|${procs.map(() => '---|').join('')}`)
for (const [key, byProc] of Object.entries(results)) {
  const cells = procs.map((p) => {
    const xs = byProc[p]
    if (!xs) return ''
    return `${fmt(median(xs))} (${fmt(Math.min(...xs))}-${fmt(Math.max(...xs))})`
  })
  console.log(`| ${key} | ${cells.join(' | ')} |`)
}
