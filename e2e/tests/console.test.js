import { test } from 'node:test'
import assert from 'node:assert/strict'
import jsQR from 'jsqr'
import { PNG } from 'pngjs'
import { By, Key } from 'selenium-webdriver'
import { startXvfb, startHost, waitForApp, waitFor, relayClient, sleep } from '../lib/harness.js'
import { databaseOf, sqlite } from '../lib/databaseFile.js'

const eventId = 'e1111111-1111-4111-8111-111111111111'
const people = [
  ['a1111111-1111-4111-8111-111111111111', '1', 'Ayu', 'Garuda'],
  ['b2222222-2222-4222-8222-222222222222', '2', 'Bima', 'Elang'],
  ['c3333333-3333-4333-8333-333333333333', '3', 'Citra', 'Garuda'],
]

async function clickOn(driver, selector) {
  const element = await waitFor(
    async () => {
      const found = await driver.findElements(By.css(selector))
      return found.length > 0 && (await found[0].isDisplayed()) ? found[0] : null
    },
    { what: selector },
  )
  await element.click()
}

const pageText = (driver) => driver.executeScript('return document.body.textContent')
const stored = (driver, key) => driver.executeScript('return localStorage.getItem(arguments[0])', key)

test('the score console: referees with their QR image, calling a participant, a referee mark, the show', async () => {
  const xvfb = await startXvfb({ wm: true })
  let host
  let device
  try {
    host = await startHost({ display: xvfb.display })
    const { driver } = host
    await waitForApp(driver)
    const db = databaseOf(host.home)
    await waitFor(() => stored(driver, 'useDirectDB').then((value) => value === 'true'), { what: 'the database' })

    sqlite(db, `insert into event_detail (id, event_name, sport_type) values ('${eventId}', 'Kejuaraan', 1)`)
    for (const [id, no, name, club] of people) {
      sqlite(
        db,
        `insert into participant_detail (id_participant, event_id, participant_no, participant_name, participant_club, participant_class)
         values ('${id}', '${eventId}', '${no}', '${name}', '${club}', 'a')`,
      )
    }
    await driver.executeScript(
      `localStorage.setItem('id_event', arguments[0]); localStorage.setItem('classifiedChoice', 'A');
      history.replaceState(null, '', '#/score'); location.reload()`,
      eventId,
    )
    await sleep(300)
    await waitForApp(driver)
    await waitFor(() => driver.executeScript('return !!document.querySelector("[data-console]")'), {
      timeout: 15000,
      what: 'the console',
    })
    assert.match(await pageText(driver), /ATotal 3 Peserta/)

    // Three referees through the add form, the last with every character a query value cannot hold as it is.
    const oddName = 'Ñoño & Co #1 +2 %3 ?4 =5 審判'
    for (const name of ['Budi', 'Ani & Co', oddName]) {
      await clickOn(driver, '[data-action="add-referee"]')
      const input = await waitFor(() => driver.findElement(By.css('#referee-name')), { what: 'the name input' })
      await input.sendKeys(name)
      await clickOn(driver, '[data-form="referee"] button[type="submit"]')
      await waitFor(async () => (await driver.findElements(By.css('[data-form="referee"]'))).length === 0, {
        what: 'the form to close',
      })
    }
    const referees = JSON.parse(await stored(driver, 'refereeList'))
    assert.deepEqual(
      referees.map((referee) => referee.name),
      ['Budi', 'Ani & Co', oddName],
    )
    for (const referee of referees) assert.match(referee.id, /^[0-9]{6}$/)
    assert.equal(new Set(referees.map((referee) => referee.id)).size, 3)

    // Each QR dialog: the image decodes to the address; the relay address stands raw, the name reads back exactly.
    for (const [index, referee] of referees.entries()) {
      const qrButtons = await driver.findElements(By.css('[data-action="referee-qr"]'))
      await qrButtons[index].click()
      const source = await waitFor(
        () => driver.executeScript('return document.querySelector("[data-qr-image]")?.getAttribute("src")'),
        { what: 'the QR image' },
      )
      const lines = await driver.executeScript(
        'return [...document.querySelectorAll("[data-dialog=referee-qr] p")].map((p) => p.textContent)',
      )
      const localIp = lines.find((line) => line.startsWith('IP: ')).slice('IP: '.length)
      assert.match(localIp, /^\d+\.\d+\.\d+\.\d+$/)
      const png = PNG.sync.read(Buffer.from(source.slice('data:image/png;base64,'.length), 'base64'))
      const read = jsQR(new Uint8ClampedArray(png.data), png.width, png.height)
      assert.equal(png.width, (17 + 4 * read.version + 8) * 4)
      const text = lines.at(-1)
      if (index === 1) {
        assert.equal(text, `http://${localIp}?id=${referee.id}&ip=${localIp}:5001&name=Ani%20%26%20Co`)
        assert.equal(read?.data, `http://${localIp}?id=${referee.id}&name=Ani%20%26%20Co&ip=${localIp}:5001`)
      }
      for (const [address, keys] of [
        [text, ['id', 'ip', 'name']],
        [read?.data, ['id', 'name', 'ip']],
      ]) {
        assert.ok(address.startsWith(`http://${localIp}?id=${referee.id}&`), address)
        assert.ok(address.includes(`ip=${localIp}:5001`), address)
        const url = new URL(address)
        assert.deepEqual([...url.searchParams.keys()], keys)
        assert.equal(url.searchParams.get('name'), referee.name)
        assert.equal(url.searchParams.get('ip'), `${localIp}:5001`)
        assert.equal(url.hash, '')
      }
      await driver.actions().sendKeys(Key.ESCAPE).perform()
      await waitFor(async () => (await driver.findElements(By.css('[data-dialog="referee-qr"]'))).length === 0, {
        what: 'the QR dialog to close',
      })
    }

    // A scripted referee device hears the start message of a call.
    device = await relayClient()
    const [ayuId] = people[0]
    await clickOn(driver, `tr[data-participant="${ayuId}"] [data-play="single"]`)
    await clickOn(driver, '[role="alertdialog"] [data-action="confirm"]')
    const start = await waitFor(() => device.messages.find((text) => text.startsWith('{"participants"')), {
      what: 'the start message',
    })
    const message = JSON.parse(start)
    assert.deepEqual(Object.keys(message), ['participants', 'config'])
    assert.deepEqual(message.config, { typeScore: 'tkd-poomsae-single', poomsaeName: 'Taegeuk (1) Il Jang', orderRound: 1 })
    assert.equal(message.participants.length, 1)
    assert.deepEqual(
      { ...message.participants[0] },
      {
        id_participant: ayuId,
        event_id: eventId,
        participant_no: '1',
        participant_name: 'Ayu',
        participant_club: 'Garuda',
        participant_class: 'A',
        active_in_court: 10,
        scores: [],
      },
    )
    await waitFor(async () => (await pageText(driver)).includes('Peserta berhasil dimunculkan'), { what: 'the toast' })
    assert.equal(
      sqlite(db, 'select participant_name, active_in_court from participant_detail order by participant_name'),
      'Ayu|10\nBima|\nCitra|',
    )
    assert.equal(JSON.parse(await stored(driver, 'activeInCourtPersist'))[0].participant_name, 'Ayu')

    // A mark from a registered referee is stored and shown on the preview.
    device.send(
      JSON.stringify({
        score: [
          {
            participant_id: ayuId,
            order_round: 1,
            key_label: 'accuracy_score',
            label_score: 'Accuracy',
            value_score: 3.5,
            user_id: referees[0].id,
          },
        ],
      }),
    )
    await waitFor(
      () =>
        sqlite(db, 'select user_id, value_score, type_score, event_id from participant_score_detail') ===
        `${referees[0].id}|3.5|final|${eventId}`,
      {
        what: 'the stored mark',
      },
    )
    await waitFor(
      () => driver.executeScript('return document.querySelector("[data-card=mini-media]").textContent.includes("3.50")'),
      {
        what: 'the mark on the preview',
      },
    )

    // The show.
    await clickOn(driver, '[data-action="start-show"]')
    await waitFor(async () => (await stored(driver, 'beginScoring')) === 'true', { what: 'the show to start' })
    // PAUSE has just taken START SHOW's place: it takes no press for half a second,
    // so a double click's second press can't stop the show it started.
    await sleep(700)
    await clickOn(driver, '[data-action="pause-show"]')
    await waitFor(async () => (await stored(driver, 'beginScoring')) === 'false', { what: 'the show to stop' })
    await waitFor(async () => (await driver.findElements(By.css('[data-action="start-show"]'))).length === 1, {
      what: 'START SHOW again',
    })

    // A media window opened from the sidebar follows the console's full-screen switch.
    const main = await driver.getWindowHandle()
    const before = await driver.getAllWindowHandles()
    await clickOn(driver, '[data-item=Media]')
    const media = await waitFor(async () => (await driver.getAllWindowHandles()).find((h) => !before.includes(h)), {
      what: 'the media window',
    })
    const fullScreenOfMedia = async () => {
      await driver.switchTo().window(media)
      const value = await driver.executeAsyncScript(
        "const done = arguments[arguments.length - 1]; window.__TAVREL_INTERNALS__.invoke('window|is_fullscreen', {}).then(done, (e) => done(String(e)))",
      )
      await driver.switchTo().window(main)
      return value
    }
    await driver.switchTo().window(media)
    await waitForApp(driver)
    await driver.switchTo().window(main)
    assert.equal(await fullScreenOfMedia(), false)
    for (const value of [true, false]) {
      await clickOn(driver, '[data-setting=mediaFullScreen]')
      await waitFor(async () => (await stored(driver, 'mediaFullScreen')) === String(value), { what: `the switch at ${value}` })
      await waitFor(async () => (await fullScreenOfMedia()) === value, {
        timeout: 5000,
        what: `the media window's full screen at ${value}`,
      })
    }
  } finally {
    device?.close()
    await host?.stop()
    await xvfb.stop()
  }
})
