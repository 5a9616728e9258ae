// Drives the real host under Xvfb through WebKitWebDriver.
import { spawn } from 'node:child_process'
import { mkdtempSync, rmSync, readFileSync, existsSync, mkdirSync, readdirSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join, resolve } from 'node:path'
import net from 'node:net'
import { Builder } from 'selenium-webdriver'
import WebSocket from 'ws'

const root = resolve(import.meta.dirname, '..', '..')
export const buildDir = process.env.TAVREL_BUILD ?? join(root, 'build')
export const automationBinary = join(buildDir, 'src', 'lib', 'tavrel-automation')
export const shippedBinary = join(buildDir, 'src', 'lib', 'tavrel')

export function sleep(ms) {
  return new Promise((r) => setTimeout(r, ms))
}

// Polls until fn answers truthy; bounded in time.
export async function waitFor(fn, { timeout = 10000, interval = 50, what = 'condition' } = {}) {
  const end = Date.now() + timeout
  let last
  while (Date.now() < end) {
    try {
      last = await fn()
      if (last) return last
    } catch (e) {
      last = e
    }
    await sleep(interval)
  }
  throw new Error(`timed out waiting for ${what}: ${last instanceof Error ? last.message : JSON.stringify(last)}`)
}

function freePort() {
  return new Promise((res, rej) => {
    const srv = net.createServer()
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address()
      srv.close(() => res(port))
    })
    srv.on('error', rej)
  })
}

// Collects a child's output so tests can read what the host printed.
class Output {
  constructor(stream) {
    this.text = ''
    stream?.on('data', (d) => (this.text += d.toString()))
  }
}

// An X server of our own; with wm, openbox runs on it (full screen needs one).
export async function startXvfb({ wm = false } = {}) {
  const proc = spawn('Xvfb', ['-displayfd', '1', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'pipe', 'ignore'],
  })
  const out = new Output(proc.stdout)
  const display = await waitFor(() => /^(\d+)\n/.exec(out.text)?.[1], { what: 'Xvfb display' })
  let openbox = null
  if (wm) {
    openbox = spawn('openbox', [], { env: { ...process.env, DISPLAY: `:${display}` }, stdio: 'ignore' })
    await sleep(500)
  }
  return {
    display: `:${display}`,
    stop: async () => {
      await stopProcess(openbox)
      await stopProcess(proc)
    },
  }
}

async function stopProcess(proc) {
  if (!proc || proc.exitCode !== null || proc.signalCode !== null) return
  const exited = new Promise((r) => proc.once('exit', r))
  proc.kill('SIGTERM')
  await Promise.race([exited, sleep(3000)])
  if (proc.exitCode === null && proc.signalCode === null) proc.kill('SIGKILL')
}

// A private HOME with XDG folders, so each test starts with empty storage.
export function makeHome() {
  const home = mkdtempSync(join(tmpdir(), 'tavrel-e2e-'))
  const env = {
    HOME: home,
    XDG_DATA_HOME: join(home, '.local', 'share'),
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_CACHE_HOME: join(home, '.cache'),
    XDG_RUNTIME_DIR: join(home, 'run'),
  }
  for (const dir of Object.values(env)) mkdirSync(dir, { recursive: true, mode: 0o700 })
  return { home, env, remove: () => rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 }) }
}

function baseEnv(display, home, keepCompositing = false) {
  const env = { ...process.env, ...home.env, DISPLAY: display }
  delete env.WAYLAND_DISPLAY
  // Software rendering: Xvfb has no GPU.
  env.LIBGL_ALWAYS_SOFTWARE = '1'
  // The start-up benchmark measures the web view as shipped, compositing included.
  if (!keepCompositing) env.WEBKIT_DISABLE_COMPOSITING_MODE = '1'
  return env
}

// Starts WebKitWebDriver and a session on the automation host.
// `home` reuses a folder of an earlier start (it is then left for the caller to remove).
export async function startHost({ display, args = [], prepare, env = {}, home: given, keepCompositing = false } = {}) {
  if (!existsSync(automationBinary)) throw new Error(`missing ${automationBinary}: run make build`)
  const home = given ?? makeHome()
  prepare?.(home)
  const port = await freePort()
  const driver = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
    env: { ...baseEnv(display, home, keepCompositing), ...(typeof env === 'function' ? env(home) : env) },
    stdio: ['ignore', 'pipe', 'pipe'],
  })
  const stdout = new Output(driver.stdout)
  const stderr = new Output(driver.stderr)
  await waitFor(
    () =>
      new Promise((res) => {
        const s = net.connect(port, '127.0.0.1', () => {
          s.end()
          res(true)
        })
        s.on('error', () => res(false))
      }),
    { what: 'WebKitWebDriver' },
  )
  const caps = {
    browserName: 'tavrel',
    'webkitgtk:browserOptions': { binary: automationBinary, args: ['--automation', ...args] },
  }
  let session
  try {
    session = await new Builder().usingServer(`http://127.0.0.1:${port}`).withCapabilities(caps).build()
  } catch (e) {
    await stopProcess(driver)
    home.remove()
    throw new Error(`session failed: ${e.message}\n${stderr.text}`)
  }
  const hostPid = findChild(driver.pid, 'tavrel-automation')
  return {
    driver: session,
    driverPid: driver.pid,
    hostPid,
    home,
    stdout: () => stdout.text,
    stderr: () => stderr.text,
    async stop() {
      // The host's web and network processes: they must be gone before its folders are removed.
      const helpers = hostPid ? descendants(hostPid) : []
      try {
        await session.quit()
      } catch {
        /* the host may already be gone */
      }
      await stopProcess(driver)
      // The driver started the host for us; make sure it is gone before the next test binds its port.
      if (hostPid) {
        await waitFor(() => !alive(hostPid), { timeout: 5000, what: 'the host to exit' }).catch(() => {
          try {
            process.kill(hostPid, 'SIGKILL')
          } catch {
            /* already gone */
          }
        })
        await waitFor(() => !alive(hostPid), { timeout: 3000, what: 'the host to exit' }).catch(() => {})
      }
      await waitFor(() => helpers.every((p) => !alive(p)), { timeout: 5000, what: 'web processes to exit' }).catch(() => {
        for (const p of helpers.filter(alive)) {
          try {
            process.kill(p, 'SIGKILL')
          } catch {
            /* already gone */
          }
        }
      })
      if (!given) home.remove()
    },
  }
}

function alive(pid) {
  try {
    const state = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1]?.[0]
    return state !== 'Z' && state !== 'X'
  } catch {
    return false
  }
}

export function childrenOf(pid) {
  const out = []
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8')
      if (Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]) === pid) out.push(Number(entry))
    } catch {
      /* gone */
    }
  }
  return out
}

export function descendants(pid) {
  const out = []
  for (const child of childrenOf(pid)) out.push(child, ...descendants(child))
  return out
}

// The first child of pid whose command line mentions name.
export function findChild(pid, name) {
  for (const child of childrenOf(pid)) {
    try {
      if (readFileSync(`/proc/${child}/cmdline`, 'utf8').includes(name)) return child
    } catch {
      /* gone */
    }
  }
  return null
}

// Waits until the Vue app has mounted in the current window.
export async function waitForApp(driver, timeout = 15000) {
  await waitFor(() => driver.executeScript('return !!document.querySelector("#app > *") && !document.querySelector(".loader")'), {
    interval: 20,
    timeout,
    what: 'the app to mount',
  })
}

// Runs an async function body in the page and returns its result.
export function inPage(driver, body, ...args) {
  return driver
    .executeAsyncScript(
      `const done = arguments[arguments.length - 1];
     (async (...a) => { ${body} })(...Array.from(arguments).slice(0, -1))
       .then((v) => done({ ok: true, v }), (e) => done({ ok: false, e: String(e && e.message || e) }));`,
      ...args,
    )
    .then((r) => {
      if (!r.ok) throw new Error(r.e)
      return r.v
    })
}

export async function switchToWindowWhere(driver, predicate, timeout = 5000) {
  return waitFor(
    async () => {
      for (const handle of await driver.getAllWindowHandles()) {
        await driver.switchTo().window(handle)
        if (await predicate(driver)) return handle
      }
      return null
    },
    { timeout, what: 'a matching window' },
  )
}

// A scripted referee device (or any relay client) on the loopback relay.
export function relayClient(url = 'ws://127.0.0.1:5001') {
  return new Promise((res, rej) => {
    const ws = new WebSocket(url)
    const messages = []
    ws.on('message', (data, isBinary) => {
      if (!isBinary) messages.push(data.toString())
    })
    ws.once('open', () => res({ ws, messages, send: (t) => ws.send(t), close: () => ws.close() }))
    ws.once('error', rej)
  })
}

// The previous test's host may still be letting go of the port: retry a busy port for a while.
async function retryBusy(listen, timeout = 10000) {
  const end = Date.now() + timeout
  for (;;) {
    try {
      return await listen()
    } catch (e) {
      if (e.code !== 'EADDRINUSE' || Date.now() > end) throw e
      await sleep(200)
    }
  }
}

// Holds a port with a TCP listener that drops every connection, counting them.
export function portHolder(port = 5001) {
  return retryBusy(() => listenHolder(port))
}

function listenHolder(port) {
  return new Promise((res, rej) => {
    const attempts = []
    const server = net.createServer((socket) => {
      attempts.push(Date.now())
      socket.destroy()
    })
    server.once('error', rej)
    server.listen(port, '127.0.0.1', () => res({ attempts, close: () => new Promise((r) => server.close(() => r())) }))
  })
}

// A plain WebSocket server on a port, standing in for the relay.
export function fakeRelay(port = 5001) {
  return retryBusy(() => listenFakeRelay(port))
}

function listenFakeRelay(port) {
  return new Promise((res, rej) => {
    const server = new WebSocket.WebSocketServer({ host: '127.0.0.1', port })
    const clients = []
    server.on('connection', (ws) => clients.push(ws))
    server.once('listening', () => res({ server, clients, close: () => new Promise((r) => server.close(() => r())) }))
    server.once('error', rej)
  })
}

export function readText(path) {
  return readFileSync(path, 'utf8')
}

// A host on an X server of its own, started and stopped around body.
export async function withHost(options, body) {
  const xvfb = await startXvfb()
  let host
  try {
    host = await startHost({ display: xvfb.display, ...options })
    await waitForApp(host.driver)
    await body(host)
  } finally {
    await host?.stop()
    await xvfb.stop()
  }
}
