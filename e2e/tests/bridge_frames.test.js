// The bridge answers only the app's own top-level document: frames, even of
// the app's origin, and pages the navigation allow-list lets through (this
// automation build widens it for the test) are refused by the bridge itself.
import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import http from 'node:http'
import { By } from 'selenium-webdriver'
import { startXvfb, startHost, waitForApp, inPage, waitFor } from '../lib/harness.js'

let xvfb
let host
let server
let foreign

const refused = "refused: the call does not come from the app's own top-level page"

before(async () => {
  server = http.createServer((req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/html' })
    res.end('<!doctype html><title>foreign</title><p id="x">foreign</p>')
  })
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve))
  foreign = `http://127.0.0.1:${server.address().port}/`
  xvfb = await startXvfb()
  host = await startHost({ display: xvfb.display, args: [`--allow-navigation=${foreign}`] })
  await waitForApp(host.driver)
})

after(async () => {
  await host?.stop()
  await xvfb?.stop()
  server?.close()
})

// Posts straight to the message handler that every frame can see.
const postFromHere = (cmd, args = {}) =>
  inPage(
    host.driver,
    `const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tavrel;
     if (!h) return { missing: true };
     try { return { ok: await h.postMessage({ cmd: a[0], args: a[1] }) } }
     catch (e) { return { err: String(e && e.message || e) } }`,
    cmd,
    args,
  )

const viaBridge = (cmd, args = {}) =>
  inPage(
    host.driver,
    `try { return { ok: await window.__TAVREL_INTERNALS__.invoke(a[0], a[1]) } }
     catch (e) { return { err: String(e && e.message || e) } }`,
    cmd,
    args,
  )

async function inFrame(src, fn) {
  await inPage(
    host.driver,
    `const f = document.createElement('iframe');
     f.id = 'probe';
     f.src = a[0];
     document.body.appendChild(f);
     await new Promise((r) => { f.onload = r; setTimeout(r, 5000) });`,
    src,
  )
  const frame = await host.driver.findElement(By.id('probe'))
  await host.driver.switchTo().frame(frame)
  try {
    return await fn()
  } finally {
    await host.driver.switchTo().defaultContent()
    await host.driver.executeScript('document.getElementById("probe")?.remove()')
  }
}

test('the top-level app page calls through its bridge object; a bare post without it is refused', async () => {
  const dir = await viaBridge('path|resolve_directory', { directory: 'Data' })
  assert.equal(typeof dir.ok, 'string', JSON.stringify(dir))
  assert.deepEqual(await postFromHere('path|resolve_directory', { directory: 'Data' }), { err: refused })
  assert.deepEqual(await postFromHere('get_local_ip'), { err: refused })
})

test('a frame of the app origin loads, and its calls are refused', async () => {
  const dataDir = (await viaBridge('path|resolve_directory', { directory: 'Data' })).ok
  const seen = await inFrame('/index.html', async () => ({
    url: await host.driver.executeScript('return location.href'),
    bridge: await host.driver.executeScript('return "__TAVREL_INTERNALS__" in window'),
    exists: await postFromHere('fs|exists', { path: dataDir + '/tavrel' }),
    dir: await postFromHere('path|resolve_directory', { directory: 'Data' }),
    ip: await postFromHere('get_local_ip'),
    guessed: await inPage(
      host.driver,
      `try { return { ok: await window.webkit.messageHandlers.tavrel.postMessage({ cmd: 'get_local_ip', args: {}, key: '0'.repeat(32) }) } }
       catch (e) { return { err: String(e && e.message || e) } }`,
    ),
  }))
  assert.deepEqual(seen, {
    url: 'tavrel://localhost/index.html',
    bridge: false,
    exists: { err: refused },
    dir: { err: refused },
    ip: { err: refused },
    guessed: { err: refused },
  })
})

test('a foreign frame the allow-list lets through cannot call with the window rights', async () => {
  const dataDir = (await viaBridge('path|resolve_directory', { directory: 'Data' })).ok
  const seen = await inFrame(foreign, async () => ({
    text: await host.driver.executeScript('return document.getElementById("x")?.textContent ?? null'),
    exists: await postFromHere('fs|exists', { path: dataDir + '/tavrel' }),
    dir: await postFromHere('path|resolve_directory', { directory: 'Data' }),
    ip: await postFromHere('get_local_ip'),
  }))
  assert.deepEqual(seen, {
    text: 'foreign',
    exists: { err: refused },
    dir: { err: refused },
    ip: { err: refused },
  })
})

test('a foreign top-level page the allow-list lets through has no bridge', async () => {
  const app = await host.driver.getCurrentUrl()
  await host.driver.executeScript(`location.href = ${JSON.stringify(foreign)}`)
  await waitFor(async () => (await host.driver.getCurrentUrl()) === foreign, { what: 'the foreign page' })
  try {
    assert.equal(await host.driver.executeScript('return "__TAVREL_INTERNALS__" in window'), false)
    assert.deepEqual(await postFromHere('path|resolve_directory', { directory: 'Data' }), { err: refused })
    assert.deepEqual(await postFromHere('get_local_ip'), { err: refused })
  } finally {
    await host.driver.get(app)
  }
})
