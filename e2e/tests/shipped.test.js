import { test } from 'node:test'
import assert from 'node:assert/strict'
import { spawn } from 'node:child_process'
import { readdirSync, existsSync, statSync } from 'node:fs'
import { join } from 'node:path'
import net from 'node:net'
import { startXvfb, makeHome, shippedBinary, waitFor, sleep, descendants } from '../lib/harness.js'
import { databaseOf, sqlite } from '../lib/databaseFile.js'

const listening = (port) =>
  new Promise((res) => {
    const s = net.connect(port, '127.0.0.1', () => {
      s.end()
      res(true)
    })
    s.on('error', () => res(false))
  })

function findFiles(dir, suffix, out = []) {
  if (!existsSync(dir)) return out
  for (const name of readdirSync(dir)) {
    const p = join(dir, name)
    if (statSync(p).isDirectory()) findFiles(p, suffix, out)
    else if (name.endsWith(suffix)) out.push(p)
  }
  return out
}

// The shipped program, as an operator starts it: no console, arguments it does not know.
// `ready` is polled (bounded) before the program is ended: a busy machine can
// take several seconds to create the database, so no fixed wait is assumed.
async function runShipped(display, home, ms, ready = () => true) {
  await waitFor(async () => !(await listening(5001)), { timeout: 10000, what: 'port 5001 to be free' })
  const env = { ...process.env, ...home.env, DISPLAY: display, LIBGL_ALWAYS_SOFTWARE: '1' }
  const child = spawn('sh', ['-c', `exec "$0" --automation --unknown extra >&- 2>&-`, shippedBinary], {
    env,
    stdio: 'ignore',
  })
  const exited = new Promise((r) => child.once('exit', (code, signal) => r({ code, signal })))
  try {
    await waitFor(() => listening(5001), { timeout: 30000, what: 'the relay' })
    await waitFor(ready, { timeout: 30000, what: 'the program to do its start-up work' })
    await sleep(ms)
    assert.equal(child.exitCode, null, 'still running with no stdout/stderr')
  } finally {
    const helpers = child.pid ? descendants(child.pid) : []
    child.kill('SIGTERM')
    await Promise.race([exited, sleep(5000)])
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL')
    // WebKit's own processes outlive the host for a moment and still write into the home folder.
    const alive = (pid) => existsSync(`/proc/${pid}`)
    await waitFor(() => !helpers.some(alive), { timeout: 10000, what: "WebKit's processes to end" }).catch(() => {
      for (const pid of helpers.filter(alive)) process.kill(pid, 'SIGKILL')
    })
  }
}

test('without a console and with unknown arguments the program runs, and its storage survives a restart', async () => {
  const xvfb = await startXvfb()
  const home = makeHome()
  try {
    const db = databaseOf(home)
    const hasSchema = () =>
      existsSync(db) && sqlite(db, "select count(*) from sqlite_master where name = 'participant_score_detail'") === '1'
    await runShipped(xvfb.display, home, 1000, hasSchema)
    assert.ok(existsSync(db), 'database created')
    const stores = findFiles(join(home.env.XDG_DATA_HOME, 'id.tavrel.poomsae', 'webview'), '.localstorage')
    assert.ok(stores.length > 0, 'local storage written in the app folder')
    const keys = () => sqlite(stores[0], 'select key from ItemTable order by key')
    assert.match(keys(), /useDirectDB/)
    sqlite(db, "insert into event_detail (id, event_name) values ('kept', 'Kept')")

    await runShipped(xvfb.display, home, 2000)
    assert.equal(sqlite(db, 'select event_name from event_detail'), 'Kept')
    assert.match(keys(), /useDirectDB/)
  } finally {
    // A lingering web process may still write its shader cache; never leave Xvfb behind for that.
    try {
      home.remove()
    } finally {
      await xvfb.stop()
    }
  }
})
