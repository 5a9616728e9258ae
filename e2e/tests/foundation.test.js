import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { startXvfb, startHost, waitForApp, inPage } from '../lib/harness.js'

let xvfb
let host

before(async () => {
  xvfb = await startXvfb()
  host = await startHost({ display: xvfb.display })
  await waitForApp(host.driver)
})

after(async () => {
  await host?.stop()
  await xvfb?.stop()
})

test('the main window is titled TAVREL and the app replaced the loader', async () => {
  assert.equal(await host.driver.getTitle(), 'TAVREL')
  const url = await host.driver.getCurrentUrl()
  assert.match(url, /^tavrel:\/\/localhost\//)
  const state = await inPage(
    host.driver,
    `return { loader: !!document.querySelector('.loader'), lang: document.documentElement.lang,
              viewport: document.querySelector('meta[name=viewport]')?.content,
              charset: document.characterSet }`,
  )
  assert.deepEqual(state, {
    loader: false,
    lang: 'en',
    viewport: 'width=device-width, initial-scale=1.0',
    charset: 'UTF-8',
  })
})

test('paths without a file answer the entry page as text/html', async () => {
  const entry = await inPage(host.driver, `return (await fetch('/index.html')).text()`)
  // The media type follows the requested path: "/favicon.ico" gets the entry page under the icon type.
  const cases = [
    ['/', 'text/html'],
    ['', 'text/html'],
    ['/index.html', 'text/html'],
    ['/event', 'text/html'],
    ['/no/such/page', 'text/html'],
    ['/favicon.ico', 'image/vnd.microsoft.icon'],
  ]
  for (const [path, type] of cases) {
    const r = await inPage(
      host.driver,
      `const r = await fetch(a[0] === '' ? location.origin : a[0]);
       return { status: r.status, type: r.headers.get('content-type'), body: await r.text() }`,
      path,
    )
    assert.equal(r.status, 200, path)
    assert.equal(r.body, entry, path)
    assert.equal(r.type, type, path)
  }
})

test('the main bundle answers with a trailing slash and with its second slash percent-encoded', async () => {
  const r = await inPage(
    host.driver,
    `const src = document.querySelector('script[type=module]').getAttribute('src');
     const plain = await (await fetch(src)).text();
     const slash = await fetch(src + '/');
     const encoded = await fetch(src.replace(/^\\/assets\\//, '/assets%2F'));
     return { src, plain: plain.length, slash: [slash.headers.get('content-type'), (await slash.text()) === plain],
              encoded: [encoded.headers.get('content-type'), (await encoded.text()) === plain] }`,
  )
  assert.ok(r.plain > 1000, 'bundle is served')
  assert.deepEqual(r.slash, ['text/javascript', true])
  assert.deepEqual(r.encoded, ['text/javascript', true])
})

test('scripts, style sheets, images and fonts carry their media types', async () => {
  const types = await inPage(
    host.driver,
    `const js = document.querySelector('script[type=module]').getAttribute('src');
     const css = document.querySelector('link[rel=stylesheet]').getAttribute('href');
     const bundle = await (await fetch(js)).text();
     const sheet = await (await fetch(css)).text();
     const font = /\\/assets\\/[^"')]+\\.ttf/.exec(sheet)?.[0];
     const svg = /\\/assets\\/[^"')]+\\.svg/.exec(bundle)?.[0];
     const type = async (p) => (p ? (await fetch(p)).headers.get('content-type') : 'missing');
     return { js: await type(js), css: await type(css), font: await type(font), svg: await type(svg) }`,
  )
  assert.deepEqual(types, {
    js: 'text/javascript',
    css: 'text/css',
    font: 'application/font-sfnt',
    svg: 'image/svg+xml',
  })
})
