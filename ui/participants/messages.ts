// Every toast text of the event and participant pages.

export const messages = {
  eventSaved: 'Kegiatan Berhasil Di Simpan',
  participantsStored: 'Berhasil menyimpan data peserta',
  participantsNotStored: 'Gagal menyimpan data peserta',
  participantSaved: 'Peserta berhasil disimpan',
  // Added: a save the database refused, or of a participant deleted meanwhile.
  participantNotSaved: 'Peserta gagal disimpan',
  // Added: the shared copy of the list could not be written (storage full).
  participantsNotShared: 'Daftar peserta tidak dapat dibagikan ke jendela lain',
  participantsNotSharedWhy: 'Penyimpanan lokal penuh; data di database tetap tersimpan.',
  // Added: another window's write took away a row the operator was editing or had selected.
  participantsGone: 'Peserta yang sedang diubah telah dihapus',
  participantsGoneWhy: (lines: string) => `${lines}. Perubahan yang belum disimpan untuk peserta ini dibatalkan.`,
  fileUploaded: 'file berhasil di upload',
  // Added for the failures that would otherwise pass in silence.
  uploadFailed: 'File gagal di upload',
  uploadUnreadable: 'File tidak dapat dibaca sebagai workbook Excel (xls atau xlsx).',
  uploadNothingStored: 'Tidak ada peserta yang tersimpan.',
  uploadPartly: (failed: number) => `File di upload, ${failed} baris tidak tersimpan`,
  uploadPartlyWhy: 'Baris tanpa Nama Peserta atau Nama Klub tidak dapat disimpan.',
  reportFailed: 'Gagal mengunduh data penilaian',
  templateFailed: 'Gagal mengunduh template',
  downloadRefused: (status: number | string) => `Layanan menjawab dengan status ${status}; tidak ada file yang disimpan.`,
} as const
