import type { CellComponent, ColumnComponent, ColumnDefinition, Options } from 'tabulator-tables'
import { cellDisplayText, compareSortValues, countsAsEdit, readsAsNumber } from './gridRules'

// The settings and column definitions that DataGrid hands the grid component.

export interface GridColumn {
  title: string
  field: string
  editor?: 'text'
  headerFilter?: boolean
  headerSort?: boolean
}

// Cells always show their value as text, never as markup.
function textFormatter(cell: CellComponent): HTMLElement {
  const span = document.createElement('span')
  span.textContent = cellDisplayText(cell.getValue())
  return span
}

// A single-line editor: Enter or leaving confirms, Escape cancels.
function textEditor(
  cell: CellComponent,
  onRendered: (callback: () => void) => void,
  success: (value: unknown) => boolean | void,
  cancel: (value?: unknown) => void,
): HTMLElement {
  const previous: unknown = cell.getValue()
  const input = document.createElement('input')
  input.type = 'text'
  input.value = cellDisplayText(previous)
  input.className = 'grid-cell-editor'
  let finished = false
  const confirm = () => {
    if (finished) return
    finished = true
    if (countsAsEdit(previous, input.value)) success(input.value)
    else cancel()
  }
  input.addEventListener('blur', confirm)
  input.addEventListener('keydown', (event) => {
    if (event.key === 'Enter') confirm()
    else if (event.key === 'Escape') {
      finished = true
      cancel()
    }
  })
  onRendered(() => {
    input.focus({ preventScroll: true })
    input.select()
  })
  return input
}

// Whether to compare as numbers is read once per sort, from the first shown row.
function sortParams(column: ColumnComponent): { numeric: boolean } {
  const first = column.getTable().getRows('active')[0]
  return { numeric: first ? readsAsNumber(first.getData()[column.getField()]) : false }
}

export function columnDefinition(column: GridColumn): ColumnDefinition {
  const definition: ColumnDefinition = {
    title: column.title,
    field: column.field,
    formatter: textFormatter,
    headerSort: column.headerSort === true,
    resizable: true,
  }
  if (column.editor === 'text') definition.editor = textEditor
  if (column.headerFilter) {
    definition.headerFilter = 'input'
    definition.headerFilterLiveFilter = true
  }
  if (column.headerSort) {
    definition.sorter = (a, b, _aRow, _bRow, _column, _dir, params) =>
      compareSortValues(a, b, (params as { numeric?: boolean }).numeric === true)
    definition.sorterParams = sortParams
  }
  return definition
}

export function gridOptions(columns: readonly GridColumn[], data: object[]): Options {
  return {
    height: '500px',
    data,
    layout: 'fitData',
    history: true,
    resizableColumnFit: true,
    editTriggerEvent: 'dblclick',
    // Rows are selected through their row header only.
    selectableRows: 'highlight',
    rowHeader: {
      formatter: 'rowSelection',
      titleFormatter: 'rowSelection',
      headerSort: false,
      resizable: false,
      frozen: true,
      hozAlign: 'center',
      headerHozAlign: 'center',
      cellClick: (_event, cell) => cell.getRow().toggleSelect(),
    },
    columns: columns.map(columnDefinition),
  }
}
