// Start-up benchmark: time from process start to the app mounted, and memory
// of the host with its WebKit processes for one and three windows.
// Run: node bench/startup/startup.mjs [runs]   (needs a built tree; make bench)
import { readFileSync } from 'node:fs'
import { startXvfb, startHost, waitForApp, inPage, sleep, descendants } from '../../e2e/lib/harness.js'

const runs = Number(process.argv[2] ?? 5)
const ticks = 100 // USER_HZ on Linux

function bootTimeMs() {
  const line = readFileSync('/proc/stat', 'utf8').split('\n').find((l) => l.startsWith('btime '))
  return Number(line.split(' ')[1]) * 1000
}

function stat(pid) {
  const text = readFileSync(`/proc/${pid}/stat`, 'utf8')
  const rest = text.slice(text.lastIndexOf(')') + 2).split(' ')
  return { ppid: Number(rest[1]), start: Number(rest[19]) }
}

function memory(pid) {
  const status = readFileSync(`/proc/${pid}/status`, 'utf8')
  const rss = Number(/VmRSS:\s+(\d+)/.exec(status)?.[1] ?? 0)
  let pss = 0
  try {
    pss = Number(/Pss:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'))?.[1] ?? 0)
  } catch {
    /* not readable */
  }
  return { rss, pss }
}

function median(xs) {
  const s = [...xs].sort((a, b) => a - b)
  return s[Math.floor(s.length / 2)]
}

const xvfb = await startXvfb()
const times = []
let mem1
let mem3
try {
  for (let i = 0; i < runs; i++) {
    const host = await startHost({ display: xvfb.display })
    try {
      const pid = host.hostPid
      const started = bootTimeMs() + (stat(pid).start / ticks) * 1000
      await waitForApp(host.driver, 30000)
      times.push(Date.now() - started)
      if (i === 0) {
        await sleep(1000)
        const sum = () =>
          [pid, ...descendants(pid)]
            .map(memory)
            .reduce((a, m) => ({ rss: a.rss + m.rss, pss: a.pss + m.pss }), { rss: 0, pss: 0 })
        mem1 = sum()
        for (const n of [1, 2]) {
          await inPage(
            host.driver,
            `return window.__TAVREL_INTERNALS__.invoke('webview|create_webview_window',
               { options: { label: 'tab-bench' + a[0], url: '/#/media', title: 'TAVREL' } })`,
            n,
          )
        }
        await sleep(3000)
        mem3 = sum()
      }
    } finally {
      await host.stop()
    }
  }
} finally {
  await xvfb.stop()
}

const mb = (kb) => (kb / 1024).toFixed(0)
console.log('| measure | value |')
console.log('|---|---|')
console.log(`| start to mounted, median of ${runs} (ms, 20-50 ms polling) | ${median(times)} |`)
console.log(`| start to mounted, min / max (ms) | ${Math.min(...times)} / ${Math.max(...times)} |`)
console.log(`| RSS / PSS, 1 window (MB) | ${mb(mem1.rss)} / ${mb(mem1.pss)} |`)
console.log(`| RSS / PSS, 3 windows (MB) | ${mb(mem3.rss)} / ${mb(mem3.pss)} |`)
