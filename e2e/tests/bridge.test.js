import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { startXvfb, startHost, waitForApp, inPage, switchToWindowWhere, waitFor, sleep } from '../lib/harness.js'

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

const call = (cmd, args = {}) =>
  inPage(
    host.driver,
    `try { return { ok: await window.__TAVREL_INTERNALS__.invoke(a[0], a[1]) } }
     catch (e) { return { err: String(e && e.message || e) } }`,
    cmd,
    args,
  )

test('application commands answer by exact name; unknown names are refused by name', async () => {
  const ip = await call('get_local_ip')
  assert.ok(ip.ok === null || /^\d+\.\d+\.\d+\.\d+$/.test(ip.ok), JSON.stringify(ip))
  assert.deepEqual(await call('GET_LOCAL_IP'), { err: 'command GET_LOCAL_IP not found' })
  assert.deepEqual(await call('get_local_ip '), { err: 'command get_local_ip  not found' })
})

test('the main window is 1280 by 800', async () => {
  assert.deepEqual(await call('window|inner_size'), { ok: { width: 1280, height: 800 } })
})

test('the main window may use the database service through the bridge', async () => {
  const db = 'sqlite:' + (await call('path|resolve_directory', { directory: 'Data' })).ok + '/tavrel/bridge-test.db'
  assert.deepEqual(await call('sql|load', { db }), { ok: db })
  await call('sql|execute', { db, query: 'create table if not exists t (a text, b integer)', values: [] })
  const hostile = "x'); drop table t; --"
  const written = await call('sql|execute', { db, query: 'insert into t values ($1, $2)', values: [hostile, 7] })
  assert.equal(written.ok.rowsAffected, 1)
  const rows = await call('sql|select', { db, query: 'select a, b from t where b = ?', values: [7] })
  assert.deepEqual(rows.ok, [{ a: hostile, b: 7 }])
  assert.deepEqual(await call('sql|close', { db }), { ok: true })
})

test('services outside the grants are refused with the ACL text', async () => {
  assert.deepEqual(await call('sql|drop_everything'), { err: 'Command sql|drop_everything not allowed by ACL' })
  assert.deepEqual(await call('nosuch|thing'), { err: 'Command nosuch|thing not allowed by ACL' })
})

test('a media window has the same rights, a window of another label has none', async () => {
  const main = await host.driver.getWindowHandle()
  await call('webview|create_webview_window', { options: { label: 'tab-1700000000000', url: '/#/media', title: 'Media' } })
  await call('webview|create_webview_window', { options: { label: 'other', url: '/#/media', title: 'Other' } })
  await waitFor(async () => (await host.driver.getAllWindowHandles()).length >= 3, { what: 'both windows' })
  const seen = []
  try {
    for (const handle of await host.driver.getAllWindowHandles()) {
      if (handle === main) continue
      await host.driver.switchTo().window(handle)
      await waitFor(() => host.driver.executeScript('return document.readyState === "complete"'), { what: 'load' })
      const dir = await call('path|resolve_directory', { directory: 'Data' })
      const db = 'sqlite:' + dir.ok + '/tavrel/tab-test.db'
      seen.push({
        title: await call('window|title'),
        dir: typeof dir.ok,
        load: await call('sql|load', { db }),
        select: (await call('sql|select', { db, query: 'select 1 + $1 as n', values: [1] })).ok ?? 'refused',
      })
    }
  } finally {
    await host.driver.switchTo().window(main)
  }
  seen.sort((a, b) => JSON.stringify(a).localeCompare(JSON.stringify(b)))
  const mediaDb = seen[1].load.ok
  assert.match(mediaDb ?? '', /^sqlite:\/.+\/tavrel\/tab-test\.db$/)
  assert.deepEqual(seen, [
    {
      title: { err: 'Command window|title not allowed by ACL' },
      dir: 'undefined',
      load: { err: 'Command sql|load not allowed by ACL' },
      select: 'refused',
    },
    { title: { ok: 'Media' }, dir: 'string', load: { ok: mediaDb }, select: [{ n: 2 }] },
  ])
})

test('frames and navigations leave the app origin only by being refused', async () => {
  const before = await host.driver.getCurrentUrl()
  const r = await inPage(
    host.driver,
    `const f = document.createElement('iframe');
     f.srcdoc = '<p id=x>inside</p>';
     document.body.appendChild(f);
     await new Promise((r) => setTimeout(r, 800));
     let inner = null;
     try { inner = f.contentDocument && f.contentDocument.getElementById('x') ? 'loaded' : 'empty' } catch (e) { inner = 'blocked' }
     f.remove();
     return inner`,
  )
  assert.notEqual(r, 'loaded')
  await host.driver.executeScript('location.href = "http://127.0.0.1:5002/"')
  await sleep(800)
  assert.equal(await host.driver.getCurrentUrl(), before)
  // The bridge lives under its one name only, fixed there: no other global of ours holds it.
  const globals = await host.driver.executeScript(
    `const own = Object.getOwnPropertyNames(window).filter((n) => /tavrel/i.test(n))
     const held = Object.getOwnPropertyDescriptor(window, '__TAVREL_INTERNALS__')
     return { own, writable: held?.writable, configurable: held?.configurable }`,
  )
  assert.deepEqual(globals, { own: ['__TAVREL_INTERNALS__'], writable: false, configurable: false })
})

test('a media window switches itself to and from full screen', async () => {
  const main = await host.driver.getWindowHandle()
  const label = 'tab-1700000000001'
  await call('webview|create_webview_window', { options: { label, url: '/#/media', title: 'Full' } })
  const handle = await switchToWindowWhere(host.driver, async () => (await call('window|title')).ok === 'Full')
  try {
    assert.ok(handle)
    // A window opened without a size gets the shell's 800 by 600.
    assert.deepEqual(await call('window|inner_size'), { ok: { width: 800, height: 600 } })
    assert.deepEqual(await call('window|set_fullscreen', { value: true }), { ok: null })
    await waitFor(async () => (await call('window|is_fullscreen')).ok === true, { what: 'full screen on', timeout: 5000 })
    await call('window|set_fullscreen', { value: false })
    await waitFor(async () => (await call('window|is_fullscreen')).ok === false, { what: 'full screen off', timeout: 5000 })
  } finally {
    await host.driver.switchTo().window(main)
  }
})
