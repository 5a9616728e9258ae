import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { readFileSync } from 'node:fs'
import { startXvfb, startHost, waitForApp, waitFor, descendants } from '../lib/harness.js'

// The operator window and the media windows share one web process. Its crash
// empties every window at once; each must reload its page and connect again.

let xvfb
let host

before(async () => {
  xvfb = await startXvfb({ wm: true })
  host = await startHost({ display: xvfb.display })
  await waitForApp(host.driver)
})

after(async () => {
  await host?.stop()
  await xvfb?.stop()
})

function cmdline(pid) {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, 'utf8')
  } catch {
    return ''
  }
}

const webProcesses = () => descendants(host.hostPid).filter((p) => cmdline(p).includes('WebKitWebProcess'))

// Local ports of the sockets the windows hold open to the relay.
function relayClientPorts() {
  const ports = new Set()
  for (const line of readFileSync('/proc/net/tcp', 'utf8').split('\n').slice(1)) {
    const f = line.trim().split(/\s+/)
    if (f.length > 3 && f[3] === '01' && f[2].endsWith(':1389')) ports.add(f[1].split(':')[1])
  }
  return ports
}

async function openMediaWindow(main) {
  const known = await host.driver.getAllWindowHandles()
  await host.driver.switchTo().window(main)
  await (await host.driver.findElement({ css: '[data-item=Media]' })).click()
  await waitFor(async () => (await host.driver.getAllWindowHandles()).length > known.length, { what: 'the new window' })
}

test('the windows share one web process and every window comes back after it crashes', async () => {
  const main = await host.driver.getWindowHandle()
  await waitFor(() => host.driver.executeScript('return !!document.querySelector("[data-item=Media]")'), {
    timeout: 15000,
    what: 'the sidebar',
  })
  await openMediaWindow(main)
  await openMediaWindow(main)
  await waitFor(() => relayClientPorts().size === 3, { timeout: 15000, what: 'three windows connected to the relay' })
  assert.equal(webProcesses().length, 1, 'one web process for the three windows')

  const before = relayClientPorts()
  process.kill(webProcesses()[0], 'SIGKILL')
  await waitFor(() => [...relayClientPorts()].filter((p) => !before.has(p)).length === 3, {
    timeout: 30000,
    what: 'all three windows reloaded and connected again',
  })
  assert.ok(descendants(host.hostPid).length > 0 && webProcesses().length >= 1)
  assert.match(host.stderr(), /web process of window main ended; reloading/)
})
