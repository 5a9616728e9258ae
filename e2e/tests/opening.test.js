import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { writeFileSync, mkdirSync, readFileSync, existsSync, chmodSync } from 'node:fs'
import { join } from 'node:path'
import { startXvfb, startHost, waitForApp, inPage, waitFor } from '../lib/harness.js'

// A stand-in for the desktop's default handler that records what it was asked to open.
let xvfb
let host
let record

before(async () => {
  xvfb = await startXvfb()
  host = await startHost({
    display: xvfb.display,
    env: (home) => {
      const bin = join(home.home, 'bin')
      mkdirSync(bin, { recursive: true })
      record = join(home.home, 'opened.txt')
      writeFileSync(join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${record}'\n`)
      chmodSync(join(bin, 'xdg-open'), 0o755)
      return { PATH: `${bin}:${process.env.PATH}` }
    },
  })
  await waitForApp(host.driver)
})

after(async () => {
  await host?.stop()
  await xvfb?.stop()
})

const opened = () => (existsSync(record) ? readFileSync(record, 'utf8').split('\n').filter(Boolean) : [])

test('shell open hands web addresses to the default handler and refuses others', async () => {
  const r = await inPage(
    host.driver,
    `const call = (path) => window.__TAVREL_INTERNALS__.invoke('shell|open', { path }).then(() => 'ok', (e) => String(e.message || e));
     return [await call('https://example.invalid/update'), await call('file:///etc/passwd'), await call('javascript:alert(1)')]`,
  )
  assert.equal(r[0], 'ok')
  assert.notEqual(r[1], 'ok')
  assert.notEqual(r[2], 'ok')
  await waitFor(() => opened().includes('https://example.invalid/update'), { what: 'the address to be opened' })
  assert.deepEqual(opened(), ['https://example.invalid/update'])
})

test('a clicked web link opens in the default browser and the window stays on the app', async () => {
  const before = await host.driver.getCurrentUrl()
  await host.driver.executeScript(`
    const a = document.createElement('a');
    a.href = 'http://example.invalid/docs';
    a.id = 'outside';
    a.textContent = 'outside link';
    a.style = 'position:fixed;top:0;left:0;z-index:9999;font-size:40px;background:white';
    document.body.appendChild(a);`)
  await host.driver.findElement({ id: 'outside' }).click()
  await waitFor(() => opened().includes('http://example.invalid/docs'), { what: 'the link to be opened' })
  assert.equal(await host.driver.getCurrentUrl(), before)
})
