import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { existsSync } from 'node:fs'
import { startXvfb, startHost, waitForApp, waitFor, inPage } from '../lib/harness.js'
import { databaseOf, sqlite } from '../lib/databaseFile.js'

// The operator frame in the real host: media windows from the sidebar, settings
// shared between windows, and " Clear Data " while a media window is open.

let xvfb
let host
let main

before(async () => {
  xvfb = await startXvfb({ wm: true })
  host = await startHost({ display: xvfb.display })
  await waitForApp(host.driver)
  await waitForFrame()
  main = await host.driver.getWindowHandle()
})

after(async () => {
  await host?.stop()
  await xvfb?.stop()
})

const run = (script, ...args) => host.driver.executeScript(script, ...args)
const storageOf = (key) => run('return localStorage.getItem(arguments[0])', key)
const rootClass = () => run('return document.documentElement.className')
const call = (cmd, args = {}) => inPage(host.driver, 'return await window.__TAVREL_INTERNALS__.invoke(a[0], a[1])', cmd, args)

function waitForFrame() {
  return waitFor(() => run('return document.querySelector("[data-status-ws]")?.textContent === "OPEN"'), {
    timeout: 15000,
    what: 'the operator frame with its connection open',
  })
}

// Opens a media window from the sidebar and switches to it.
async function openMediaWindow() {
  const before = await host.driver.getAllWindowHandles()
  await host.driver.switchTo().window(main)
  await (await host.driver.findElement({ css: '[data-item=Media]' })).click()
  let handle
  await waitFor(
    async () => {
      handle = (await host.driver.getAllWindowHandles()).find((h) => !before.includes(h))
      return handle
    },
    { what: 'the new window' },
  )
  await host.driver.switchTo().window(handle)
  await waitForApp(host.driver)
  return handle
}

// Media windows stay open until the host stops; each test finds its own by its handle.
const backToMain = () => host.driver.switchTo().window(main)

test('clicking Media opens a "tab-" window on the media route; the operator window stays', async () => {
  const labelsBefore = (await call('webview|get_all_webviews')).map((view) => view.label)
  await openMediaWindow()
  try {
    assert.equal(await run('return location.hash'), '#/media')
    assert.equal(await call('window|title'), 'Tavrel MEDIA')
    assert.equal(await run('return !!document.querySelector("[data-view=operator]")'), false)
    const labels = (await call('webview|get_all_webviews')).map((view) => view.label)
    const added = labels.filter((label) => !labelsBefore.includes(label))
    assert.equal(added.length, 1)
    assert.match(added[0], /^tab-\d{13}$/)

    await host.driver.switchTo().window(main)
    assert.equal(await run('return location.hash'), '')
    assert.equal(await run('return document.querySelector("[data-current-label]").textContent'), 'Event')
  } finally {
    await backToMain()
  }
})

test('a setting changed in one window reaches the other and back; a removed key comes back as its default in both', async () => {
  await host.driver.switchTo().window(main)
  // The colour switch of the main window writes the setting.
  const start = await storageOf('tavrel-color-mode')
  await (await host.driver.findElement({ css: '[data-color-mode]' })).click()
  const flipped = start === 'dark' ? 'light' : 'dark'
  await waitFor(async () => (await storageOf('tavrel-color-mode')) === flipped, { what: 'the new colour mode stored' })
  assert.match(await rootClass(), new RegExp(`\\b${flipped}\\b`))

  const media = await openMediaWindow()
  try {
    assert.equal(await storageOf('tavrel-color-mode'), flipped)
    // The media window changes it back; the main window follows.
    await run('localStorage.setItem("tavrel-color-mode", arguments[0])', start)
    await host.driver.switchTo().window(main)
    await waitFor(async () => new RegExp(`\\b${start}\\b`).test(await rootClass()), { what: 'the main window to follow' })

    // Removed in the main window: the media window writes the default back, and both hold it.
    await run('localStorage.removeItem("orderRound"); localStorage.removeItem("refereeList")')
    await waitFor(async () => (await storageOf('orderRound')) === '1' && (await storageOf('refereeList')) === '[]', {
      what: 'the defaults written back',
    })
    await host.driver.switchTo().window(media)
    assert.equal(await storageOf('orderRound'), '1')

    // Removed in the media window: the main window writes it back.
    await run('localStorage.removeItem("mediaTheme")')
    await waitFor(async () => (await storageOf('mediaTheme')) === 'dark', { what: 'mediaTheme written back' })
    await host.driver.switchTo().window(main)
    assert.equal(await storageOf('mediaTheme'), 'dark')
  } finally {
    await backToMain()
  }
})

test('Clear Data with a media window open resets the settings, removes the database and starts on a new one', async () => {
  const db = databaseOf(host.home)
  sqlite(db, "insert into event_detail (id, event_name) values ('old', 'Old event')")
  const media = await openMediaWindow()
  try {
    // Set in the media window, so the main window holds them through its change events.
    await run('localStorage.setItem("orderRound", "3"); localStorage.setItem("id_event", "old")')
    // The media window has the database open too.
    const path = await call('path|resolve_directory', { directory: 'Data' })
    const rows = await call('sql|select', {
      db: `sqlite:${path}/tavrel/tavrel.db`,
      query: 'select id from event_detail',
      values: [],
    })
    assert.deepEqual(rows, [{ id: 'old' }])

    await host.driver.switchTo().window(main)
    await run('window.__beforeClear = true')
    await (await host.driver.findElement({ css: '[data-footer-trigger]' })).click()
    await (await waitFor(() => host.driver.findElements({ css: '[data-clear-data]' }).then((found) => found[0]))).click()

    // The page reloads and its start-up builds an empty database.
    await waitFor(() => run('return window.__beforeClear === undefined'), { what: 'the reload' })
    await waitForApp(host.driver)
    await waitForFrame()
    assert.equal(await storageOf('orderRound'), '1')
    // Removed by the reset, written back as its default by the media window.
    await waitFor(async () => (await storageOf('id_event')) === '', { what: 'id_event back as the empty text' })
    assert.ok(existsSync(db))
    assert.equal(sqlite(db, 'select count(*) from event_detail'), '0')
    assert.equal(sqlite(db, "select count(*) from sqlite_master where type = 'table'"), '4')

    // The media window's next call opens the new file.
    await host.driver.switchTo().window(media)
    const after = await call('sql|select', {
      db: `sqlite:${path}/tavrel/tavrel.db`,
      query: 'select id from event_detail',
      values: [],
    })
    assert.deepEqual(after, [])
  } finally {
    await backToMain()
  }
})
