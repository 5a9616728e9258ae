import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { utils, write } from '@e965/xlsx'
import { chooseDataSource, dataMasterStore, id_event, initDatabase, localIp, participantApiBase, useDirectDB } from '@/data'
import { setBridgeForTests } from '@/data/invoke'
import { FakeHost, sqliteAvailable } from '@/data/testing/fakeHost'
import { toast } from '@/kit/sonner'
import { messages } from './messages'
import ParticipantView from './ParticipantView.vue'
import { giveBoxesSizes } from './testing/gridLayout'

vi.mock('@/kit/sonner', () => ({ toast: Object.assign(vi.fn(), { success: vi.fn(), error: vi.fn(), warning: vi.fn() }) }))

const eventId = 'e1111111-1111-4111-8111-111111111111'
let host: FakeHost
let wrapper: VueWrapper | null = null
let restoreSizes: () => void

beforeAll(() => {
  restoreSizes = giveBoxesSizes()
})
afterAll(() => restoreSizes())

beforeEach(async () => {
  localStorage.clear()
  setActivePinia(createPinia())
  vi.spyOn(console, 'log').mockImplementation(() => {})
  vi.spyOn(console, 'error').mockImplementation(() => {})
  for (const fn of [toast, toast.success, toast.error, toast.warning]) vi.mocked(fn).mockClear()
  host = new FakeHost().install()
  if (sqliteAvailable) await initDatabase()
  if (sqliteAvailable)
    host.query('INSERT INTO event_detail (id, event_name, sport_type) VALUES ($1, $2, 1)', [eventId, 'Kejuaraan & Open'])
  id_event.value = eventId
  localIp.value = '192.168.1.5'
}, 30_000)
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  document.body.innerHTML = ''
  host.dispose()
  vi.unstubAllGlobals()
  vi.restoreAllMocks()
  useDirectDB.value = false
  chooseDataSource(null)
  window.location.hash = ''
})

interface Stored {
  id_participant: string
  participant_no: string | null
  participant_name: string
  participant_club: string
  participant_class: string | null
}
const stored = () =>
  host.query<Stored>(
    'SELECT id_participant, participant_no, participant_name, participant_club, participant_class FROM participant_detail ORDER BY participant_no',
  )

function insertParticipant(id: string, no: string, name: string, club = 'Garuda', kelas: string | null = 'A') {
  host.query(
    'INSERT INTO participant_detail (id_participant, event_id, participant_no, participant_name, participant_club, participant_class) VALUES ($1, $2, $3, $4, $5, $6)',
    [id, eventId, no, name, club, kelas],
  )
}

function workbookFile(rows: unknown[][], name = 'peserta.xlsx'): File {
  const book = utils.book_new()
  utils.book_append_sheet(book, utils.aoa_to_sheet(rows), 'Data')
  return new File([write(book, { type: 'array', bookType: 'xlsx' }) as ArrayBuffer], name)
}

async function settle() {
  for (let i = 0; i < 20; i++) {
    await flushPromises()
    await new Promise((resolve) => setTimeout(resolve, 10))
  }
}

async function openPage() {
  wrapper = mount(ParticipantView, { attachTo: document.body })
  await settle()
  return wrapper
}

const $ = <T extends Element = HTMLElement>(selector: string) => document.querySelector<T>(selector)
const click = async (selector: string) => {
  $(selector)!.click()
  await settle()
}
// An import ends with one toast; a busy machine can take longer than settle().
const uploadAnswered = () =>
  vi.waitUntil(() => [toast, toast.success, toast.error, toast.warning].some((fn) => vi.mocked(fn).mock.calls.length > 0), {
    timeout: 20_000,
  })
const gridRows = () => [...document.querySelectorAll<HTMLElement>('.tabulator-row')]

function chooseFiles(files: File[]) {
  const input = $<HTMLInputElement>('[data-file-input]')!
  Object.defineProperty(input, 'files', { configurable: true, value: files })
  input.dispatchEvent(new Event('change'))
}

function dragEvent(type: string, files: File[]) {
  const event = new Event(type, { bubbles: true, cancelable: true })
  const transfer = { files, items: files.map(() => ({ kind: 'file' })), dropEffect: 'move' }
  Object.defineProperty(event, 'dataTransfer', { value: transfer })
  return { event, transfer }
}

describe.skipIf(!sqliteAvailable)('participant page', { timeout: 60_000 }, () => {
  it('sends the window to the event page when no event is current, without a new history entry', async () => {
    id_event.value = ''
    window.location.hash = '#/participants'
    const entries = history.length
    await openPage()
    expect(window.location.hash).toBe('#/event')
    expect(history.length).toBe(entries)
  })

  it('loads the event list first in a new window, then the participants into the grid', async () => {
    insertParticipant('p1', '1', 'Budi')
    await openPage()
    expect(dataMasterStore().events.map((event) => event.id)).toEqual([eventId])
    await vi.waitUntil(() => gridRows().length === 1, { timeout: 20_000 })
    expect(gridRows()[0]!.textContent).toContain('Budi')
  })

  it('shows no grid while the local address is unknown', async () => {
    localIp.value = ''
    await openPage()
    expect($('[data-grid]')).toBeNull()
  })

  describe('import', () => {
    it('stores the rows of the first sheet, reloads the grid, closes the sheet and keeps the file chosen', async () => {
      await openPage()
      await click('[data-upload-template]')
      chooseFiles([
        workbookFile([
          ['No', 'Nama Peserta', 'Nama Klub', 'Klasifikasi'],
          [1, 'Budi', 'Garuda', 'A'],
          [2, '<i>Sari</i>', 'Elang', ''],
        ]),
      ])
      await settle()
      expect($('[data-chosen-file]')!.textContent).toContain('peserta.xlsx')
      await click('[data-upload-file]')
      await uploadAnswered()
      expect(stored()).toMatchObject([
        { participant_no: '1', participant_name: 'Budi', participant_club: 'Garuda', participant_class: 'A' },
        { participant_no: '2', participant_name: '<i>Sari</i>', participant_club: 'Elang', participant_class: '' },
      ])
      expect(toast).toHaveBeenCalledWith(messages.fileUploaded)
      expect($('[data-upload-sheet]')).toBeNull()
      await vi.waitUntil(() => gridRows().length === 2, { timeout: 20_000 })
      expect(document.querySelector('.tabulator-tableholder i')).toBeNull()
      await click('[data-upload-template]')
      expect($('[data-chosen-file]')!.textContent).toContain('peserta.xlsx')
    })

    it('never submits a choice whose rows were stored again; a new choice can be', async () => {
      await openPage()
      await click('[data-upload-template]')
      const book = [
        ['No', 'Nama Peserta', 'Nama Klub', 'Klasifikasi'],
        [1, 'Budi', 'Garuda', 'A'],
      ]
      chooseFiles([workbookFile(book)])
      await settle()
      const upload = $<HTMLButtonElement>('[data-upload-file]')!
      await click('[data-upload-file]')
      await uploadAnswered()
      // The second press of a double click, landing as the sheet closes.
      upload.click()
      await flushPromises()
      await settle()
      expect(stored()).toHaveLength(1)
      await click('[data-upload-template]')
      expect($<HTMLButtonElement>('[data-upload-file]')!.disabled).toBe(true)
      chooseFiles([workbookFile(book)])
      await settle()
      expect($<HTMLButtonElement>('[data-upload-file]')!.disabled).toBe(false)
      await click('[data-upload-file]')
      await uploadAnswered()
      expect(stored()).toHaveLength(2)
    })

    it('stores the good rows once and warns how many were refused', async () => {
      await openPage()
      await click('[data-upload-template]')
      chooseFiles([
        workbookFile([
          ['No', 'Nama Peserta', 'Nama Klub'],
          [1, 'Budi', 'Garuda'],
          [2, 'Tanpa Klub'],
          [3, 'Sari', 'Elang'],
        ]),
      ])
      await settle()
      await click('[data-upload-file]')
      await uploadAnswered()
      expect(stored().map((row) => row.participant_name)).toEqual(['Budi', 'Sari'])
      expect(toast.warning).toHaveBeenCalledWith(messages.uploadPartly(1), { description: messages.uploadPartlyWhy })
      expect(toast).not.toHaveBeenCalled()
      expect($('[data-upload-sheet]')).toBeNull()
      await vi.waitUntil(() => dataMasterStore().participants.length === 2, { timeout: 20_000 })
    })

    it('says why when the file is no workbook, clears busy and keeps the sheet open', async () => {
      await openPage()
      await click('[data-upload-template]')
      chooseFiles([new File([new Uint8Array([0x50, 0x4b, 0x03, 0x04, 1, 2, 3])], 'rusak.xlsx')])
      await settle()
      await click('[data-upload-file]')
      await uploadAnswered()
      expect(toast.error).toHaveBeenCalledWith(messages.uploadFailed, { description: messages.uploadUnreadable })
      expect($('[data-upload-sheet]')).not.toBeNull()
      expect($('[data-busy]')).toBeNull()
      expect($<HTMLButtonElement>('[data-upload-file]')!.disabled).toBe(false)
      expect(stored()).toEqual([])
    })

    it('says why when nothing could be stored', async () => {
      await openPage()
      await click('[data-upload-template]')
      chooseFiles([
        workbookFile([
          ['No', 'Nama Peserta'],
          [1, 'Tanpa Klub'],
        ]),
      ])
      await settle()
      await click('[data-upload-file]')
      await uploadAnswered()
      expect(toast.error).toHaveBeenCalledWith(messages.uploadFailed, { description: messages.uploadNothingStored })
      expect($('[data-upload-sheet]')).not.toBeNull()
    })

    it('starts nothing on a second press while an import runs', async () => {
      let release!: () => void
      const gate = new Promise<void>((resolve) => (release = resolve))
      setBridgeForTests(async (cmd, args) => {
        if (cmd === 'sql|execute' && String(args.query).startsWith('INSERT INTO participant_detail')) await gate
        return host.invoke(cmd, args)
      })
      await openPage()
      await click('[data-upload-template]')
      chooseFiles([
        workbookFile([
          ['Nama Peserta', 'Nama Klub'],
          ['Budi', 'Garuda'],
        ]),
      ])
      await settle()
      await click('[data-upload-file]')
      expect($('[data-busy]')).not.toBeNull()
      expect($<HTMLButtonElement>('[data-upload-file]')!.disabled).toBe(false)
      await click('[data-upload-file]')
      release()
      await uploadAnswered()
      expect(stored()).toHaveLength(1)
      expect(toast).toHaveBeenCalledTimes(1)
    })

    it('takes one dropped file, refuses two, and thickens the border while dragging', async () => {
      await openPage()
      await click('[data-upload-template]')
      const area = $('[data-drop-area]')!
      expect(area.className).toContain('border-2')
      const two = dragEvent('dragover', [workbookFile([]), workbookFile([])])
      area.dispatchEvent(two.event)
      await flushPromises()
      expect(two.event.defaultPrevented).toBe(true)
      expect(two.transfer.dropEffect).toBe('none')
      expect($('[data-drop-area]')!.className).toContain('border-4')
      $('[data-drop-area]')!.dispatchEvent(dragEvent('drop', [workbookFile([]), workbookFile([])]).event)
      await flushPromises()
      expect($('[data-chosen-file]')).toBeNull()
      expect($('[data-drop-area]')!.className).toContain('border-2')

      const one = dragEvent('dragover', [workbookFile([], 'satu.xlsx')])
      $('[data-drop-area]')!.dispatchEvent(one.event)
      expect(one.transfer.dropEffect).toBe('copy')
      $('[data-drop-area]')!.dispatchEvent(dragEvent('drop', [workbookFile([], 'satu.xlsx')]).event)
      await flushPromises()
      expect($('[data-chosen-file]')!.textContent).toContain('satu.xlsx')
      await click('[data-clear-file]')
      expect($('[data-drop-area]')).not.toBeNull()
      expect($<HTMLInputElement>('[data-file-input]')!.value).toBe('')
    })
  })

  describe('grid actions', () => {
    beforeEach(() => {
      insertParticipant('p1', '1', 'Budi', 'Garuda', null)
      insertParticipant('p2', '2', 'Sari', 'Elang', 'B')
      insertParticipant('p3', '3', 'Tono', 'Garuda', 'B')
    })

    async function editCell(row: number, field: string, text: string) {
      const cell = () => gridRows()[row]!.querySelector<HTMLElement>(`[tabulator-field="${field}"]`)!
      cell().dispatchEvent(new MouseEvent('dblclick', { bubbles: true }))
      const input = cell().querySelector('input')!
      input.value = text
      input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }))
      await flushPromises()
    }
    const selectRow = (row: number) => gridRows()[row]!.querySelector<HTMLElement>('.tabulator-row-header')!.click()
    // Each row its own update, sent alone or in a batch.
    const updates = () =>
      host.calls
        .filter((call) => String(call.args.query).startsWith('UPDATE participant_detail'))
        .flatMap((call) => (call.cmd === 'sql|execute_batch' ? (call.args.rows as unknown[]) : [call.args.values]))

    it('"Simpan" with nothing edited sends and shows nothing', async () => {
      await openPage()
      await vi.waitUntil(() => gridRows().length === 3, { timeout: 20_000 })
      await click('[data-store-edited]')
      expect(updates()).toEqual([])
      expect(toast.success).not.toHaveBeenCalled()
      expect(toast.error).not.toHaveBeenCalled()
    })

    it('"Simpan" writes one entry per edited cell, and an empty class confirmed empty', async () => {
      await openPage()
      await vi.waitUntil(() => gridRows().length === 3, { timeout: 20_000 })
      await editCell(0, 'participant_name', 'Budiman')
      await editCell(0, 'participant_class', '')
      // The other windows see the edit through shared storage before it is stored.
      expect(localStorage.getItem('participants')).toContain('"participant_name":"Budiman"')
      await click('[data-store-edited]')
      expect(updates()).toHaveLength(2)
      expect(toast.success).toHaveBeenCalledWith(messages.participantsStored)
      expect(stored()[0]).toEqual({
        id_participant: 'p1',
        participant_no: '1',
        participant_name: 'Budiman',
        participant_club: 'Garuda',
        participant_class: '',
      })
      expect(stored()).toHaveLength(3)
      // The record of edits stays: a second press writes them again.
      await click('[data-store-edited]')
      expect(updates()).toHaveLength(4)
    })

    it('"Simpan" says so when the database refuses', async () => {
      await openPage()
      await vi.waitUntil(() => gridRows().length === 3, { timeout: 20_000 })
      await editCell(1, 'participant_club', 'Merpati')
      host.failWhen('sql|execute', (args) => (String(args.query).startsWith('UPDATE') ? 'disk I/O error' : null))
      await click('[data-store-edited]')
      expect(toast.error).toHaveBeenCalledWith(messages.participantsNotStored)
    })

    it('"Simpan" of a participant deleted meanwhile reports nothing stored; one press at a time', async () => {
      await openPage()
      await vi.waitUntil(() => gridRows().length === 3, { timeout: 20_000 })
      await editCell(0, 'participant_name', 'Budiman')
      await editCell(1, 'participant_name', 'Sarah')
      host.query("DELETE FROM participant_detail WHERE id_participant = 'p1'")
      $('[data-store-edited]')!.click()
      $('[data-store-edited]')!.click()
      await settle()
      expect(updates()).toHaveLength(2)
      expect(toast.success).not.toHaveBeenCalled()
      expect(toast.error).toHaveBeenCalledWith(messages.participantsNotStored)
      expect(stored().map((row) => row.participant_name)).toEqual(['Sarah', 'Tono'])
    })

    it('"Edit" shows for exactly one selected row; "Hapus" deletes the selected with their scores', async () => {
      host.query(
        "INSERT INTO participant_score (participant_id, event_id, order_round, final_score) VALUES ('p1', $1, 1, 8.5), ('p3', $1, 1, 7)",
        [eventId],
      )
      host.query(
        "INSERT INTO participant_score_detail (participant_id, event_id, order_round, key_label, user_id, label_score, value_score) VALUES ('p1', $1, 1, 'accuracy_score', '123456', 'Accuracy', 3)",
        [eventId],
      )
      await openPage()
      await vi.waitUntil(() => gridRows().length === 3, { timeout: 20_000 })
      expect($('[data-delete-selected]')).toBeNull()
      selectRow(2)
      await settle()
      expect($('[data-participant-sheet=edit]')).not.toBeNull()
      selectRow(0)
      await settle()
      expect($('[data-participant-sheet=edit]')).toBeNull()
      await click('[data-delete-selected]')
      const dialog = $('[data-delete-dialog]')!
      expect(dialog.textContent).toContain('Hapus 2 Data, Detail Data Yang di Hapus yaitu:')
      expect([...dialog.querySelectorAll('li')].map((li) => li.textContent)).toEqual(['No 3 Tono', 'No 1 Budi'])
      await click('[data-delete-dialog] [data-confirm]')
      expect(stored().map((row) => row.id_participant)).toEqual(['p2'])
      expect(host.query('SELECT participant_id FROM participant_score')).toEqual([])
      expect(host.query('SELECT participant_id FROM participant_score_detail')).toEqual([])
      await vi.waitUntil(() => gridRows().length === 1, { timeout: 20_000 })
      expect($('[data-delete-selected]')).toBeNull()
    })

    it("another window's list without the row being edited closes its sheet and says so", async () => {
      await openPage()
      await vi.waitUntil(() => gridRows().length === 3, { timeout: 20_000 })
      selectRow(2)
      await settle()
      await click('[data-participant-sheet=edit]')
      expect($('[data-participant-form]')).not.toBeNull()
      // Long after this window's own write: the other window's list is taken as it is.
      const later = performance.now() + 60_000
      vi.spyOn(performance, 'now').mockReturnValue(later)
      const rest = dataMasterStore().participants.filter((row) => row.id_participant !== 'p3')
      window.dispatchEvent(
        new StorageEvent('storage', { key: 'participants', newValue: JSON.stringify(rest), storageArea: localStorage }),
      )
      await settle()
      await vi.waitUntil(() => gridRows().length === 2, { timeout: 20_000 })
      await settle()
      expect(toast.error).toHaveBeenCalledWith(messages.participantsGone, {
        description: messages.participantsGoneWhy('No 3 Tono'),
      })
      expect($('[data-participant-sheet=edit]')).toBeNull()
      expect($('[data-delete-selected]')).toBeNull()
    })

    it('"Kosongkan" empties the event and the grid without reloading', async () => {
      await openPage()
      await vi.waitUntil(() => gridRows().length === 3, { timeout: 20_000 })
      const selects = host.callsOf('sql|select').length
      await click('[data-empty-event]')
      await click('[data-empty-dialog] [data-confirm]')
      expect(stored()).toEqual([])
      expect(dataMasterStore().participants).toEqual([])
      expect(host.callsOf('sql|select')).toHaveLength(selects)
    })
  })

  it('a list local storage refuses is told with an error toast; the grid and the database keep it', async () => {
    insertParticipant('p1', '1', 'Budi')
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation((key) => {
      if (key === 'participants') throw new DOMException('The quota has been exceeded.', 'QuotaExceededError')
    })
    await openPage()
    await vi.waitUntil(() => gridRows().length === 1, { timeout: 20_000 })
    expect(toast.error).toHaveBeenCalledWith(messages.participantsNotShared, {
      description: messages.participantsNotSharedWhy,
    })
    expect(console.error).toHaveBeenCalledWith(expect.stringContaining('participants'), expect.any(DOMException))
    expect(localStorage.getItem('participants') ?? '').not.toContain('Budi')
    expect(stored()).toHaveLength(1)
  })

  describe('the participant form', () => {
    const field = (name: string) => $<HTMLInputElement>(`[data-participant-form] input[name=${name}]`)!
    const fill = (name: string, value: string) => {
      field(name).value = value
      field(name).dispatchEvent(new Event('input'))
    }

    it('adds a participant, stays open, keeps the class and empties the rest', async () => {
      await openPage()
      await click('[data-participant-sheet=add]')
      expect(
        ['participant_no', 'participant_name', 'participant_club', 'participant_class'].map((name) => field(name).required),
      ).toEqual([true, true, true, false])
      fill('participant_no', '7')
      fill('participant_name', 'Dewi')
      fill('participant_club', ' ')
      fill('participant_class', 'Kadet')
      await click('[data-participant-form] [data-submit]')
      expect(stored()).toMatchObject([
        { participant_no: '7', participant_name: 'Dewi', participant_club: ' ', participant_class: 'Kadet' },
      ])
      expect(toast.success).toHaveBeenCalledWith(messages.participantSaved)
      expect(dataMasterStore().participants).toHaveLength(1)
      expect(
        ['participant_no', 'participant_name', 'participant_club', 'participant_class'].map((name) => field(name).value),
      ).toEqual(['', '', '', 'Kadet'])
    })

    it('a double press of "Submit" stores the participant once', async () => {
      await openPage()
      await click('[data-participant-sheet=add]')
      fill('participant_no', '7')
      fill('participant_name', 'Dewi')
      fill('participant_club', 'Garuda')
      $('[data-participant-form] [data-submit]')!.click()
      $('[data-participant-form] [data-submit]')!.click()
      await settle()
      expect(stored()).toHaveLength(1)
      expect(toast.success).toHaveBeenCalledTimes(1)
    })

    it('an edit of a participant deleted meanwhile is not reported stored', async () => {
      insertParticipant('p1', '1', 'Budi')
      await openPage()
      await vi.waitUntil(() => gridRows().length === 1, { timeout: 20_000 })
      gridRows()[0]!.querySelector<HTMLElement>('.tabulator-row-header')!.click()
      await settle()
      await click('[data-participant-sheet=edit]')
      host.query("DELETE FROM participant_detail WHERE id_participant = 'p1'")
      fill('participant_name', 'Budi Santoso')
      await click('[data-participant-form] [data-submit]')
      expect(toast.success).not.toHaveBeenCalled()
      expect(toast.error).toHaveBeenCalledWith(messages.participantNotSaved)
      expect(stored()).toEqual([])
    })

    it('edits the selected row', async () => {
      insertParticipant('p1', '1', 'Budi')
      await openPage()
      await vi.waitUntil(() => gridRows().length === 1, { timeout: 20_000 })
      gridRows()[0]!.querySelector<HTMLElement>('.tabulator-row-header')!.click()
      await settle()
      await click('[data-participant-sheet=edit]')
      expect(field('participant_name').value).toBe('Budi')
      fill('participant_name', 'Budi Santoso')
      await click('[data-participant-form] [data-submit]')
      expect(stored()).toMatchObject([{ id_participant: 'p1', participant_name: 'Budi Santoso' }])
    })
  })

  describe('downloads', () => {
    function answer(status: number, body: BodyInit) {
      const fetch = vi.fn(async () => new Response(body, { status }))
      vi.stubGlobal('fetch', fetch)
      return fetch
    }
    function saves() {
      const made = vi.spyOn(URL, 'createObjectURL').mockReturnValue('blob:tavrel://localhost/1')
      const names: string[] = []
      vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
        names.push(this.download)
      })
      return { made, names }
    }

    it('saves the report of a 2xx answer under its name, asking with the event name', async () => {
      const fetch = answer(200, 'PK-report')
      const { names } = saves()
      await openPage()
      await click('[data-download-report]')
      expect(fetch).toHaveBeenCalledWith(`${participantApiBase}/download-report/${eventId}?eventName=Kejuaraan%20%26%20Open`)
      expect(names).toEqual(['report-peserta.xlsx'])
    })

    it.each([['report', '[data-download-report]', messages.reportFailed]])(
      'saves no %s for an error answer and says so',
      async (_, button, title) => {
        answer(500, '<html>boom</html>')
        const { made } = saves()
        await openPage()
        await click(button)
        expect(made).not.toHaveBeenCalled()
        expect(toast.error).toHaveBeenCalledWith(title, { description: messages.downloadRefused('500') })
      },
    )

    it('saves nothing and says nothing when the service cannot be reached', async () => {
      vi.stubGlobal(
        'fetch',
        vi.fn(async () => Promise.reject(new TypeError('Load failed'))),
      )
      const { made } = saves()
      await openPage()
      await click('[data-download-report]')
      expect(made).not.toHaveBeenCalled()
      expect(toast.error).not.toHaveBeenCalled()
    })

    it('builds the template locally on the local database', async () => {
      const fetch = answer(200, 'not used')
      const { made, names } = saves()
      await openPage()
      await click('[data-download-template]')
      expect(fetch).not.toHaveBeenCalled()
      expect(names).toEqual(['template-peserta.xlsx'])
      const blob = made.mock.calls[0]![0] as Blob
      const { read } = await import('@e965/xlsx')
      expect(read(new Uint8Array(await blob.arrayBuffer()), { type: 'array' }).SheetNames).toEqual(['Data'])
    })

    it('asks the companion service for the template and saves it only for a 2xx answer', async () => {
      chooseDataSource('companion')
      vi.stubGlobal(
        'fetch',
        vi.fn(async () => new Response('{"status":false}', { status: 200, headers: { 'Content-Type': 'application/json' } })),
      )
      await openPage()
      const fetch = answer(503, 'busy')
      const { made } = saves()
      await click('[data-download-template]')
      expect(fetch).toHaveBeenCalledWith(`${participantApiBase}/download-template`)
      expect(made).not.toHaveBeenCalled()
      expect(toast.error).toHaveBeenCalledWith(messages.templateFailed, { description: messages.downloadRefused('503') })
      answer(200, 'PK-template')
      await click('[data-download-template]')
      expect(made).toHaveBeenCalledTimes(1)
    })
  })
})
