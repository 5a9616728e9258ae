// Data-call benchmark: the bridge calls a page makes for one data call of the
// local database layer, timed in the page. Every data call loads the database
// first, so each figure is shown with the same work without that load as its
// peer in the same run.
// Run: node bench/data/data.mjs [calls]   (needs a built tree; make bench)
import { startXvfb, startHost, waitForApp, inPage } from '../../e2e/lib/harness.js'

const calls = Number(process.argv[2] ?? 300)

const xvfb = await startXvfb()
let host
try {
  host = await startHost({ display: xvfb.display })
  await waitForApp(host.driver, 30000)
  const figures = await inPage(
    host.driver,
    `const [calls] = a;
     const invoke = (cmd, args) => window.__TAVREL_INTERNALS__.invoke(cmd, args);
     const dir = await invoke('path|resolve_directory', { directory: 'Data' });
     const db = 'sqlite:' + dir + '/tavrel/bench-data.db';
     await invoke('fs|mkdir', { path: dir + '/tavrel', options: { recursive: true } });
     await invoke('sql|load', { db });
     await invoke('sql|execute', { db, values: [], query:
       'CREATE TABLE IF NOT EXISTS event_detail (id TEXT PRIMARY KEY, event_name TEXT NOT NULL, sport_type INTEGER);' +
       'CREATE TABLE IF NOT EXISTS participant_detail (id_participant TEXT PRIMARY KEY, event_id TEXT NOT NULL REFERENCES event_detail (id) ON DELETE CASCADE, participant_name TEXT NOT NULL);' +
       'CREATE TABLE IF NOT EXISTS participant_score_detail (participant_id TEXT NOT NULL REFERENCES participant_detail (id_participant) ON DELETE CASCADE, event_id TEXT NOT NULL, order_round INTEGER NOT NULL, key_label TEXT NOT NULL, user_id TEXT NOT NULL, type_score TEXT NOT NULL DEFAULT \\'final\\', label_score TEXT NOT NULL, value_score REAL, PRIMARY KEY (participant_id, event_id, order_round, key_label, user_id, type_score));' +
       "INSERT OR IGNORE INTO event_detail VALUES ('e', 'Bench', 1);" +
       "INSERT OR IGNORE INTO participant_detail VALUES ('p', 'e', 'Bench');" });
     const upsert = 'INSERT INTO participant_score_detail (participant_id, event_id, order_round, key_label, label_score, value_score, user_id, type_score) VALUES ($1, $2, $3, $4, $5, $6, $7, $8) ON CONFLICT (participant_id, event_id, order_round, key_label, user_id, type_score) DO UPDATE SET label_score = excluded.label_score, value_score = excluded.value_score';
     const select = () => invoke('sql|select', { db, query: 'SELECT id, event_name, sport_type FROM event_detail WHERE id = $1', values: ['e'] });
     const write50 = async (round) => {
       for (let k = 0; k < 50; k++)
         await invoke('sql|execute', { db, query: upsert, values: ['p', 'e', round, 'k' + (k % 10), 'mark', k / 10, 'u' + Math.floor(k / 10), 'final'] });
     };
     const load = () => invoke('sql|load', { db });
     const time = async (n, body) => {
       const out = [];
       for (let i = 0; i < n; i++) {
         const t = performance.now();
         await body(i);
         out.push(performance.now() - t);
       }
       return out;
     };
     // Interleaved rounds, so machine noise hits every figure alike.
     const rounds = 5;
     const res = { select: [], loadSelect: [], write: [], loadWrite: [], load: [] };
     for (let r = 0; r < rounds; r++) {
       res.select.push(...await time(calls / rounds, () => select()));
       res.loadSelect.push(...await time(calls / rounds, async () => { await load(); await select(); }));
       res.load.push(...await time(calls / rounds, () => load()));
       res.write.push(...await time(Math.max(2, calls / 50), (i) => write50(i)));
       res.loadWrite.push(...await time(Math.max(2, calls / 50), async (i) => { await load(); await write50(i); }));
     }
     await invoke('sql|close', { db });
     return res;`,
    calls,
  )
  const pct = (xs, p) => {
    const s = [...xs].sort((x, y) => x - y)
    return s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))]
  }
  const mean = (xs) => xs.reduce((a, b) => a + b, 0) / xs.length
  // The page's clock ticks in whole milliseconds: the mean shows what is below that.
  const row = (name, xs) =>
    console.log(
      `${name.padEnd(34)} ${String(xs.length).padStart(6)} ${pct(xs, 50).toFixed(1).padStart(7)} ${pct(xs, 99).toFixed(1).padStart(7)} ${mean(xs).toFixed(2).padStart(8)}`,
    )
  console.log(
    `${'data call (ms, in the page)'.padEnd(34)} ${'calls'.padStart(6)} ${'p50'.padStart(7)} ${'p99'.padStart(7)} ${'mean'.padStart(8)}`,
  )
  row('load alone', figures.load)
  row('one-row select', figures.select)
  row('load + one-row select', figures.loadSelect)
  row('50-entry score-detail write', figures.write)
  row('load + 50-entry score-detail write', figures.loadWrite)
  const ratio = (a, b) => (mean(a) / mean(b)).toFixed(2)
  console.log(`load + select / select alone (mean): ${ratio(figures.loadSelect, figures.select)}`)
  console.log(`load + write / write alone (mean): ${ratio(figures.loadWrite, figures.write)}`)
} finally {
  await host?.stop()
  await xvfb?.stop()
}
