import { test } from 'node:test'
import assert from 'node:assert/strict'
import { readFileSync, readdirSync, writeFileSync, existsSync } from 'node:fs'
import { join } from 'node:path'
import * as XLSX from '@e965/xlsx'
import { inPage, waitFor, sleep, withHost } from '../lib/harness.js'
import { clickOn, recordEventAndOpenParticipants } from '../lib/participants.js'

// A small workbook, as the participant template is built.
function workbookBytes() {
  const sheet = XLSX.utils.json_to_sheet([{ No: '', 'Nama Peserta': '', 'Nama Klub': '', Klasifikasi: '' }])
  const book = XLSX.utils.book_new()
  XLSX.utils.book_append_sheet(book, sheet, 'Data')
  return Buffer.from(XLSX.write(book, { type: 'buffer', bookType: 'xlsx' }))
}

// What the page's downloadBlob does: a blob of no type behind a link with a download attribute.
function downloadBlob(driver, bytes, name) {
  return inPage(
    driver,
    `const data = Uint8Array.from(atob(a[0]), (c) => c.charCodeAt(0))
     const url = URL.createObjectURL(new Blob([data]))
     const link = document.createElement('a')
     link.href = url
     link.download = a[1]
     document.body.appendChild(link)
     link.click()
     document.body.removeChild(link)
     return true`,
    bytes.toString('base64'),
    name,
  )
}

// The host reads XDG_DOWNLOAD_DIR from the user-dirs file, as a desktop session writes it.
function setDownloadDir(home, value) {
  writeFileSync(join(home.env.XDG_CONFIG_HOME, 'user-dirs.dirs'), `XDG_DOWNLOAD_DIR="${value}"\n`)
}

const alive = (driver) => inPage(driver, 'return !!document.querySelector("#app > *")')

test('a blob download lands in the download folder under its name, never over an existing file', async () => {
  await withHost({ prepare: (home) => setDownloadDir(home, '$HOME/Unduhan') }, async (host) => {
    const folder = join(host.home.home, 'Unduhan')
    const first = workbookBytes()
    await downloadBlob(host.driver, first, 'template-peserta.xlsx')
    const saved = join(folder, 'template-peserta.xlsx')
    await waitFor(() => existsSync(saved) && readFileSync(saved).length === first.length, { what: 'the first file' })
    assert.deepEqual(readFileSync(saved), first)
    const sheet = XLSX.read(readFileSync(saved)).Sheets.Data
    assert.deepEqual(XLSX.utils.sheet_to_json(sheet, { header: 1 })[0], ['No', 'Nama Peserta', 'Nama Klub', 'Klasifikasi'])

    const second = Buffer.concat([first, Buffer.from('second')])
    await downloadBlob(host.driver, second, 'template-peserta.xlsx')
    const numbered = join(folder, 'template-peserta (1).xlsx')
    await waitFor(() => existsSync(numbered) && readFileSync(numbered).length === second.length, {
      what: 'the second file',
    })
    assert.deepEqual(readFileSync(numbered), second)
    assert.deepEqual(readFileSync(saved), first, 'the first file is untouched')

    // A page-given name with a path in it stays inside the download folder.
    await downloadBlob(host.driver, Buffer.from('plain'), '../escape.txt')
    // The file exists from the moment its name is taken; wait for its bytes.
    const escaped = await waitFor(
      () => readdirSync(folder).find((n) => n.endsWith('escape.txt') && readFileSync(join(folder, n), 'utf8') === 'plain'),
      { what: 'the file of a name with a path' },
    )
    assert.equal(existsSync(join(host.home.home, 'escape.txt')), false)

    // A data: address of the page is saved the same way.
    await inPage(
      host.driver,
      `const link = document.createElement('a')
       link.href = 'data:text/plain;base64,' + btoa('from data')
       link.download = 'catatan.txt'
       document.body.appendChild(link)
       link.click()
       link.remove()
       return true`,
    )
    const note = join(folder, 'catatan.txt')
    await waitFor(() => existsSync(note) && readFileSync(note, 'utf8') === 'from data', { what: 'the data: download' })

    await sleep(300)
    assert.deepEqual(readdirSync(folder).sort(), ['catatan.txt', escaped, 'template-peserta (1).xlsx', 'template-peserta.xlsx'])
    assert.match(await host.driver.getCurrentUrl(), /^tavrel:\/\/localhost\//, 'the page stays where it was')
  })
})

test('without a download folder configured the file lands in the home folder', async () => {
  await withHost({}, async (host) => {
    const bytes = workbookBytes()
    await downloadBlob(host.driver, bytes, 'template-peserta.xlsx')
    const saved = join(host.home.home, 'template-peserta.xlsx')
    await waitFor(() => existsSync(saved) && readFileSync(saved).length === bytes.length, { what: 'the file' })
    assert.deepEqual(readFileSync(saved), bytes)
  })
})

test("the participant page's template download saves the import template", async () => {
  await withHost({ prepare: (home) => setDownloadDir(home, '$HOME/Unduhan') }, async (host) => {
    await waitFor(() => host.driver.executeScript('return !!document.querySelector("[data-page=event]")'), {
      what: 'the event page',
    })
    await recordEventAndOpenParticipants(host.driver)
    await clickOn(host.driver, '[data-download-template]')
    const saved = join(host.home.home, 'Unduhan', 'template-peserta.xlsx')
    const rows = await waitFor(
      () => {
        if (!existsSync(saved) || readFileSync(saved).length === 0) return null
        const book = XLSX.read(readFileSync(saved))
        return book.SheetNames.includes('Data') && XLSX.utils.sheet_to_json(book.Sheets.Data, { header: 1, defval: null })
      },
      { what: 'the saved template' },
    )
    assert.deepEqual(rows, [
      ['No', 'Nama Peserta', 'Nama Klub', 'Klasifikasi'],
      ['', '', '', ''],
    ])
  })
})

// Root ignores permission bits, so each folder here refuses for everyone: a path
// that is a regular file, and sysfs, where no one can create a file.
const unwritable = [
  {
    what: 'the download folder is a regular file',
    prepare: (home) => {
      writeFileSync(join(home.home, 'Unduhan'), 'not a folder')
      setDownloadDir(home, '$HOME/Unduhan')
    },
    reason: /download failed: template-peserta\.xlsx: .*Unduhan.*Not a directory/,
    untouched: (home) => assert.equal(readFileSync(join(home.home, 'Unduhan'), 'utf8'), 'not a folder'),
  },
  {
    what: 'the download folder refuses new files',
    prepare: (home) => setDownloadDir(home, '/sys/kernel'),
    reason: /download failed: template-peserta\.xlsx: .*\/sys\/kernel: (Permission denied|Read-only file system)/,
    untouched: () => assert.equal(existsSync('/sys/kernel/template-peserta.xlsx'), false),
    skip: !existsSync('/sys/kernel'),
  },
]

for (const c of unwritable) {
  test(`a failed download is logged and the host keeps running: ${c.what}`, { skip: c.skip }, async () => {
    await withHost({ prepare: c.prepare }, async (host) => {
      await downloadBlob(host.driver, workbookBytes(), 'template-peserta.xlsx')
      await waitFor(() => c.reason.test(host.stderr()), { what: 'the failure on standard error' })
      assert.ok(await alive(host.driver), 'the page still answers')
      assert.equal(existsSync(join(host.home.home, 'template-peserta.xlsx')), false, 'no file elsewhere')
      c.untouched(host.home)
    })
  })
}
