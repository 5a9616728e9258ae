// Screenshots of the full-screen idle media screen at fixed moments of the
// chasing border's lap (the logo's bounce held at its start), to compare two
// builds pixel by pixel: node bench/media/shots.mjs <dir> [compare-with-dir]
import { mkdirSync, readFileSync, writeFileSync, existsSync } from 'node:fs'
import { createRequire } from 'node:module'
import { join } from 'node:path'
import { startXvfb, startHost, waitForApp, waitFor, sleep } from '../../e2e/lib/harness.js'
import { eventId, referees, participant, writeSettings, openMediaWindow, inWindow, waitForScreen } from '../../e2e/lib/mediaRound.js'

const { PNG } = createRequire(new URL('../../e2e/package.json', import.meta.url))('pngjs')
const [dir, other] = process.argv.slice(2)
if (!dir) throw new Error('usage: shots.mjs <dir> [compare-with-dir]')
const moments = [0, 0.05, 0.125, 0.2499, 0.2501, 0.375, 0.5, 0.62, 0.7499, 0.7501, 0.9, 0.9995]
const lapMs = 10000
mkdirSync(dir, { recursive: true })

// Holds the page at one moment of the lap: CSS animations are paused and set;
// a border drawn per frame is drawn once for that moment.
const hold = `const [phase, lap] = arguments
  for (const a of document.getAnimations()) { a.pause(); a.currentTime = a.animationName === 'media-chase' || a.effect?.pseudoElement ? phase * lap : 0 }
  if (window.__frame) window.__frame(window.__t0 + phase * lap)`

const xvfb = await startXvfb({ wm: true })
const host = await startHost({ display: xvfb.display, keepCompositing: true })
try {
  const { driver } = host
  await waitForApp(driver, 30000)
  const athlete = participant(1)
  await writeSettings(driver, { id_event: eventId, refereeList: referees, activeInCourtPersist: [athlete], beginScoring: false, mediaFullScreen: false })
  const media = await openMediaWindow(driver)
  await writeSettings(driver, { mediaFullScreen: true })
  await inWindow(driver, media, () => waitFor(() => driver.executeScript('return innerWidth === 1920 && innerHeight === 1080'), { timeout: 5000 }))
  await waitForScreen(driver, media, 'enter')
  // A border drawn per frame takes its clock at mounting: give it a fixed one and keep its frame callback.
  await inWindow(driver, media, () =>
    driver.executeScript(`window.__t0 = 1e6; const now = performance.now.bind(performance)
      performance.now = () => (window.__frozen ? window.__t0 : now())
      window.__frozen = true
      const raf = window.requestAnimationFrame.bind(window)
      window.requestAnimationFrame = (cb) => { if (document.querySelector('[data-part=chasing-border]')) { window.__frame = cb; return 0 } return raf(cb) }`),
  )
  await writeSettings(driver, { activeInCourtPersist: [] })
  await waitForScreen(driver, media, 'idle')
  await sleep(1500)
  for (const phase of moments) {
    await inWindow(driver, media, async () => {
      await driver.executeScript(hold, phase, lapMs)
      await sleep(300)
      writeFileSync(join(dir, `idle-${phase}.png`), Buffer.from(await driver.takeScreenshot(), 'base64'))
    })
  }
} finally {
  await host.stop()
  await xvfb.stop()
}

if (other) {
  console.log('| moment of the lap | pixels that differ | largest channel difference |')
  console.log('|---|---|---|')
  for (const phase of moments) {
    const [a, b] = [join(dir, `idle-${phase}.png`), join(other, `idle-${phase}.png`)]
    if (!existsSync(b)) continue
    const [pa, pb] = [PNG.sync.read(readFileSync(a)), PNG.sync.read(readFileSync(b))]
    let differ = 0
    let largest = 0
    for (let i = 0; i < pa.data.length; i += 4) {
      let d = 0
      for (let c = 0; c < 3; c++) d = Math.max(d, Math.abs(pa.data[i + c] - pb.data[i + c]))
      if (d > 0) differ++
      largest = Math.max(largest, d)
    }
    console.log(`| ${phase} | ${differ} | ${largest} |`)
  }
}
