import type { GridColumn } from './gridOptions'

export const participantColumns: readonly GridColumn[] = [
  { title: 'No Peserta', field: 'participant_no', editor: 'text', headerFilter: true, headerSort: true },
  { title: 'Nama Peserta', field: 'participant_name', editor: 'text', headerFilter: true, headerSort: true },
  { title: 'Nama Klub', field: 'participant_club', editor: 'text', headerFilter: true, headerSort: false },
  { title: 'Klasifikasi', field: 'participant_class', editor: 'text', headerFilter: true, headerSort: false },
]
