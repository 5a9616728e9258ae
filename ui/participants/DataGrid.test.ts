import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { nextTick } from 'vue'
import { dataMasterStore, type ParticipantRow } from '@/data'
import ParticipantData from './ParticipantData.vue'
import { giveBoxesSizes } from './testing/gridLayout'

let restoreSizes: () => void
beforeAll(() => {
  restoreSizes = giveBoxesSizes()
})
afterAll(() => restoreSizes())

const rows = (): ParticipantRow[] => [
  { id_participant: 'a', event_id: 'e', participant_no: '10', participant_name: 'Citra', participant_club: 'Garuda' },
  {
    id_participant: 'b',
    event_id: 'e',
    participant_no: '9',
    participant_name: '<b>Adi</b>',
    participant_club: 'Elang',
    participant_class: 'A',
  },
  {
    id_participant: 'c',
    event_id: 'e',
    participant_no: '100',
    participant_name: 'Bayu',
    participant_club: 'Garuda',
    participant_class: 'B',
  },
]

let wrapper: VueWrapper | null = null

beforeEach(() => {
  setActivePinia(createPinia())
  localStorage.clear()
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  document.body.innerHTML = ''
})

async function mountGrid(list = rows()) {
  const store = dataMasterStore()
  store.participants = list
  wrapper = mount(ParticipantData, { attachTo: document.body })
  await vi.waitUntil(() => document.querySelectorAll('.tabulator-row').length === list.length, { timeout: 20_000 })
  return { store, grid: wrapper }
}

const bodyRows = () => [...document.querySelectorAll<HTMLElement>('.tabulator-row')]
const cellOf = (row: number, field: string) =>
  bodyRows()[row]!.querySelector<HTMLElement>(`.tabulator-cell[tabulator-field="${field}"]`)!
const columnTexts = (field: string) => bodyRows().map((row) => row.querySelector(`[tabulator-field="${field}"]`)?.textContent)
const header = (title: string) =>
  [...document.querySelectorAll<HTMLElement>('.tabulator-col')].find(
    (col) => col.querySelector('.tabulator-col-title')?.textContent === title,
  )!
const headerCheckbox = () => document.querySelector<HTMLInputElement>('.tabulator-header input[type=checkbox]')!
const selectedEvents = () =>
  (wrapper!.emitted('getSelectedParticipant') ?? []).map(([list]) => (list as ParticipantRow[]).map((r) => r.id_participant))

async function editCell(row: number, field: string, text: string, key: 'Enter' | 'Escape' = 'Enter') {
  cellOf(row, field).dispatchEvent(new MouseEvent('dblclick', { bubbles: true }))
  const input = cellOf(row, field).querySelector<HTMLInputElement>('input')!
  input.value = text
  input.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true }))
  await nextTick()
}

async function filterBy(title: string, text: string) {
  const input = header(title).querySelector<HTMLInputElement>('.tabulator-header-filter input')!
  input.value = text
  input.dispatchEvent(new KeyboardEvent('keyup', { key: 'a', bubbles: true }))
  input.dispatchEvent(new Event('input', { bubbles: true }))
  // The header filter waits a moment after the last key.
  await new Promise((resolve) => setTimeout(resolve, 400))
}

const edited = () =>
  (wrapper!.vm as unknown as { getEditedCells(): ParticipantRow[] }).getEditedCells().map((r) => r.id_participant)

describe('participant grid', { timeout: 60_000 }, () => {
  it('shows the four columns, names as text and never as markup', async () => {
    await mountGrid()
    expect([...document.querySelectorAll('.tabulator-col-title')].map((t) => t.textContent)).toEqual([
      '',
      'No Peserta',
      'Nama Peserta',
      'Nama Klub',
      'Klasifikasi',
    ])
    expect(cellOf(1, 'participant_name').textContent).toBe('<b>Adi</b>')
    expect(cellOf(1, 'participant_name').querySelector('b')).toBeNull()
  })

  it('counts confirmed edits that change a value, and empty confirms of empty cells, in first-edit order', async () => {
    const { store } = await mountGrid()
    expect(edited()).toEqual([])
    await editCell(1, 'participant_name', 'Adi')
    await editCell(0, 'participant_no', '10') // unchanged: not an edit
    await editCell(0, 'participant_class', '') // no value, confirmed empty: an edit
    await editCell(2, 'participant_club', 'Rajawali', 'Escape') // cancelled
    await editCell(1, 'participant_club', 'Merpati')
    expect(edited()).toEqual(['b', 'a', 'b'])
    // The edit is written into the store's own row.
    expect(store.participants[1]).toMatchObject({ participant_name: 'Adi', participant_club: 'Merpati' })
    expect(store.participants[0]!.participant_class).toBe('')
    expect(store.participants[2]!.participant_club).toBe('Garuda')
  })

  it('filters live by the header boxes, in any case, hiding rows without a value', async () => {
    await mountGrid()
    await filterBy('Nama Klub', 'gar')
    expect(columnTexts('participant_name')).toEqual(['Citra', 'Bayu'])
    await filterBy('Klasifikasi', 'b')
    expect(columnTexts('participant_name')).toEqual(['Bayu'])
    await filterBy('Klasifikasi', '')
    await filterBy('Nama Klub', '')
    expect(columnTexts('participant_name')).toHaveLength(3)
  })

  it('selects rows hidden by a filter from the header checkbox, and clears them all with it', async () => {
    await mountGrid()
    await filterBy('Nama Klub', 'elang')
    expect(bodyRows()).toHaveLength(1)
    headerCheckbox().click()
    await nextTick()
    expect(selectedEvents().at(-1)).toEqual(['a', 'b', 'c'])
    expect(headerCheckbox().checked).toBe(true)
    headerCheckbox().click()
    await nextTick()
    expect(selectedEvents().at(-1)).toEqual([])
  })

  it('selects by the row header only, in selection order, and shows some selected as half-ticked', async () => {
    await mountGrid()
    cellOf(2, 'participant_name').click()
    expect(selectedEvents()).toEqual([])
    bodyRows()[2]!.querySelector<HTMLElement>('.tabulator-row-header')!.click()
    bodyRows()[0]!.querySelector<HTMLInputElement>('input[type=checkbox]')!.click()
    await nextTick()
    expect(selectedEvents().at(-1)).toEqual(['c', 'a'])
    expect(headerCheckbox().indeterminate).toBe(true)
    headerCheckbox().click()
    await nextTick()
    expect(selectedEvents().at(-1)).toEqual([])
  })

  it('sorts "No Peserta" as numbers and "Nama Peserta" as text, alternating direction', async () => {
    await mountGrid()
    const sortBy = async (title: string) => {
      header(title).querySelector<HTMLElement>('.tabulator-col-title')!.click()
      await flushPromises()
    }
    await sortBy('No Peserta')
    expect(columnTexts('participant_no')).toEqual(['9', '10', '100'])
    await sortBy('No Peserta')
    expect(columnTexts('participant_no')).toEqual(['100', '10', '9'])
    await sortBy('Nama Peserta')
    expect(columnTexts('participant_name')).toEqual(['<b>Adi</b>', 'Bayu', 'Citra'])
    expect(header('Nama Klub').classList.contains('tabulator-sortable')).toBe(false)
    expect(header('Nama Peserta').classList.contains('tabulator-sortable')).toBe(true)
  })

  it('sorts numbers-as-text by text when the first row is not a number', async () => {
    await mountGrid([
      { id_participant: 'x', participant_no: 'A1', participant_name: 'x', participant_club: 'k' },
      { id_participant: 'y', participant_no: '10', participant_name: 'y', participant_club: 'k' },
      { id_participant: 'z', participant_no: '9', participant_name: 'z', participant_club: 'k' },
    ])
    header('No Peserta').querySelector<HTMLElement>('.tabulator-col-title')!.click()
    await flushPromises()
    expect(columnTexts('participant_no')).toEqual(['10', '9', 'A1'])
  })

  it('a list loaded anew empties the selection (reported), the edited cells and keeps the grid', async () => {
    const { store } = await mountGrid()
    await editCell(0, 'participant_name', 'Cinta')
    bodyRows()[1]!.querySelector<HTMLElement>('.tabulator-row-header')!.click()
    await nextTick()
    const gridElement = document.querySelector('[data-grid]')
    store.participants = rows().slice(0, 2)
    store.participantsLoads += 1
    await vi.waitUntil(() => bodyRows().length === 2, { timeout: 20_000 })
    await flushPromises()
    expect(selectedEvents().at(-1)).toEqual([])
    expect(edited()).toEqual([])
    expect(document.querySelector('[data-grid]')).toBe(gridElement)
    expect(columnTexts('participant_name')).toEqual(['Citra', '<b>Adi</b>'])
  })

  // Another window's write reaches the store with new objects for the rows
  // that changed (rows gone are left out): the operator's work stays.
  it('a list from another window keeps the selection and the edited cells with what was typed', async () => {
    const { store } = await mountGrid()
    await editCell(0, 'participant_name', 'Cinta')
    bodyRows()[1]!.querySelector<HTMLElement>('.tabulator-row-header')!.click()
    await nextTick()
    const [a, b, c] = store.participants
    const selectedBefore = selectedEvents().length
    // The arriving list lacks the unsaved name and changes another row's club.
    const next = [{ ...a!, participant_name: 'Citra' }, { ...b!, participant_club: 'Rajawali' }, c!]
    store.participants = next
    await flushPromises()
    expect(selectedEvents().length).toBe(selectedBefore)
    expect(selectedEvents().at(-1)).toEqual(['b'])
    expect(edited()).toEqual(['a'])
    // The typed name goes into the list's new row too, so it is shared again.
    expect(store.participants[0]!.participant_name).toBe('Cinta')
    expect(columnTexts('participant_name')).toEqual(['Cinta', '<b>Adi</b>', 'Bayu'])
    expect(columnTexts('participant_club')).toEqual(['Garuda', 'Rajawali', 'Garuda'])
    expect(wrapper!.emitted('participantsLost')).toBeUndefined()
    // A later edit reaches the list's row of that participant.
    await editCell(1, 'participant_name', 'Adi Baru')
    expect(store.participants[1]!.participant_name).toBe('Adi Baru')
    expect(store.participants[1]!.participant_club).toBe('Rajawali')
  })

  it('a list from another window without an edited or selected row ends its edit and says so', async () => {
    const { store } = await mountGrid()
    await editCell(0, 'participant_name', 'Cinta')
    bodyRows()[2]!.querySelector<HTMLElement>('.tabulator-row-header')!.click()
    await nextTick()
    const [, b] = store.participants
    store.participants = [{ ...b! }]
    await vi.waitUntil(() => bodyRows().length === 1, { timeout: 20_000 })
    await flushPromises()
    const lost = (wrapper!.emitted('participantsLost') ?? []).flatMap(([list]) =>
      (list as ParticipantRow[]).map((r) => r.id_participant),
    )
    expect(lost.sort()).toEqual(['a', 'c'])
    expect(selectedEvents().at(-1)).toEqual([])
    expect(edited()).toEqual([])
  })
})
