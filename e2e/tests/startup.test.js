import { test } from 'node:test'
import assert from 'node:assert/strict'
import { writeFileSync, mkdirSync } from 'node:fs'
import { join } from 'node:path'
import { waitForApp, waitFor, inPage, relayClient, portHolder, fakeRelay, sleep, withHost } from '../lib/harness.js'
import { databaseOf, sqlite } from '../lib/databaseFile.js'
import { eventId, referees, participant, seedEvent, writeSettings, scoreMessage } from '../lib/mediaRound.js'

const text = (driver, selector) =>
  driver.executeScript(`return document.querySelector(${JSON.stringify(selector)})?.textContent?.trim() ?? null`)

test('start-up opens the database, learns the address and connects to the relay', async () => {
  await withHost({}, async (host) => {
    const { driver } = host
    await waitFor(async () => (await text(driver, '[data-status-ws]')) === 'OPEN', { what: 'socket OPEN' })
    await waitFor(() => host.stdout().includes('WebSocket server running on ws://127.0.0.1:5001'), {
      what: 'relay line on stdout',
    })

    const state = await inPage(
      driver,
      `return { useDirectDB: localStorage.getItem('useDirectDB'),
                ip: await window.__TAVREL_INTERNALS__.invoke('get_local_ip', {}) }`,
    )
    assert.equal(state.useDirectDB, 'true')
    assert.ok(state.ip === null || /^\d+\.\d+\.\d+\.\d+$/.test(state.ip), `address ${state.ip}`)

    // The schema is in the real file.
    const db = databaseOf(host.home)
    const tables = sqlite(db, "select name from sqlite_master where type in ('table','index') order by name")
    for (const name of [
      'event_detail',
      'idx_id_participant',
      'idx_participant_score',
      'idx_participant_score_detail',
      'participant_detail',
      'participant_score',
      'participant_score_detail',
    ]) {
      assert.ok(tables.split('\n').includes(name), `${name} in ${tables}`)
    }
    assert.equal(sqlite(db, 'pragma journal_mode'), 'wal')

    // A scripted referee device on the relay reaches the window.
    const referee = await relayClient()
    try {
      await waitFor(async () => (await text(driver, '[data-status-ws]')) === 'OPEN', { what: 'socket still OPEN' })
      referee.send('{"score":[]}')
      await waitFor(() => referee.messages.includes('{"score":[]}'), { what: 'echo to the sender' })
    } finally {
      referee.close()
    }
  })
})

test('the window speaks to whatever serves the relay port', async () => {
  // Our own WebSocket server holds the port, so the host's relay cannot bind.
  const relay = await fakeRelay()
  try {
    await withHost({}, async (host) => {
      await waitFor(() => relay.clients.length > 0, { what: 'the window to connect' })
      await waitFor(() => host.stderr().includes('Failed to bind'), { what: 'the bind failure line' })
      // As a media window with the live board up, a referee's marks from that server show.
      const athlete = participant(1)
      await seedEvent(host.driver, [athlete])
      await writeSettings(host.driver, {
        id_event: eventId,
        refereeList: referees.slice(0, 1),
        modeScoring: 'tkd-poomsae-single',
        orderRound: 1,
        prefixStorage: null,
        activeInCourtPersist: [athlete],
        beginScoring: true,
      })
      await host.driver.get('tavrel://localhost/#/media')
      await waitForApp(host.driver)
      await waitFor(() => relay.clients.length > 1, { what: 'the reloaded window to connect' })
      await waitFor(async () => (await text(host.driver, '[data-board=live]')) !== null, { what: 'the live board' })
      const socket = relay.clients.at(-1)
      socket.send(scoreMessage(referees[0].id, athlete.id_participant, 1, { accuracy_score: 8.25 }))
      await waitFor(async () => (await text(host.driver, '[data-board=live]'))?.includes('8.25'), {
        what: 'the mark on the media window',
      })
    })
  } finally {
    await relay.close()
  }
})

test('with nothing answering on the port the window keeps retrying once a second', async () => {
  const holder = await portHolder()
  try {
    await withHost({}, async (host) => {
      await waitFor(() => holder.attempts.length >= 3, { timeout: 8000, what: 'three connection attempts' })
      const gaps = holder.attempts.slice(1).map((t, i) => t - holder.attempts[i])
      for (const gap of gaps) assert.ok(gap >= 900 && gap < 2500, `gap ${gap} ms`)
      assert.notEqual(await text(host.driver, '[data-status-ws]'), 'OPEN')
    })
  } finally {
    await holder.close()
  }
})

test('a database that cannot be opened keeps the opening screen', async () => {
  await withHost(
    {
      // A plain file where the data folder should be: the database cannot load.
      prepare: (home) => {
        mkdirSync(home.env.XDG_DATA_HOME, { recursive: true })
        writeFileSync(join(home.env.XDG_DATA_HOME, 'tavrel'), 'not a folder')
      },
    },
    async (host) => {
      await sleep(1500)
      const body = await host.driver.executeScript('return document.body.innerText')
      assert.match(body, /TAVREL/)
      assert.match(body, /Taekwondo Poomsae/)
      assert.match(body, /Mohon Tunggu\.\.\./)
      assert.equal(await host.driver.executeScript('return !!document.querySelector("[data-status-ws]")'), false)
    },
  )
})

test('the primary colour is green in the light theme and orange in the dark one', async () => {
  await withHost({}, async (host) => {
    const colours = await inPage(
      host.driver,
      `const make = (dark) => {
         const wrap = document.createElement('div');
         if (dark) wrap.className = 'dark';
         const b = document.createElement('button');
         b.className = 'bg-primary text-primary-foreground';
         b.textContent = 'x';
         wrap.appendChild(b);
         document.body.appendChild(wrap);
         return getComputedStyle(b).backgroundColor;
       };
       return { light: make(false), dark: make(true) }`,
    )
    assert.ok(hue(colours.light) > 100 && hue(colours.light) < 170, `light ${colours.light}`)
    assert.ok(hue(colours.dark) > 20 && hue(colours.dark) < 80, `dark ${colours.dark}`)
  })
})

// Hue in degrees of a computed colour: oklch()/lch() carry it, rgb() is converted.
function hue(css) {
  const lch = /(?:ok)?lch\(\s*[\d.]+%?\s+[\d.]+\s+([\d.]+)/.exec(css)
  if (lch) return Number(lch[1])
  const m = /rgba?\(\s*([\d.]+)[,\s]+([\d.]+)[,\s]+([\d.]+)/.exec(css)
  if (!m) throw new Error(`unknown colour ${css}`)
  const [r, g, b] = m.slice(1, 4).map((x) => Number(x) / 255)
  const max = Math.max(r, g, b)
  const min = Math.min(r, g, b)
  const d = max - min
  if (d === 0) return 0
  let h
  if (max === r) h = ((g - b) / d) % 6
  else if (max === g) h = (b - r) / d + 2
  else h = (r - g) / d + 4
  return (h * 60 + 360) % 360
}
