import { describe, expect, it } from 'vitest'
import { downloadFailureText } from './downloadFailure'
import { outcomeOfError, outcomeOfResult } from './importOutcome'
import { UnreadableWorkbookError } from './importRows'
import { messages } from './messages'

describe('import outcome', () => {
  it.each([
    ['everything stored', { status: true }, { kind: 'done', title: 'file berhasil di upload' }],
    ['everything stored, failed 0', { status: true, failed: 0 }, { kind: 'done', title: 'file berhasil di upload' }],
    [
      'some rows refused',
      { status: true, failed: 3 },
      { kind: 'partly', title: 'File di upload, 3 baris tidak tersimpan', description: messages.uploadPartlyWhy },
    ],
    [
      'nothing stored',
      { status: false, failed: 2 },
      { kind: 'failed', title: messages.uploadFailed, description: messages.uploadNothingStored },
    ],
    ['no status at all', {}, { kind: 'failed', title: messages.uploadFailed, description: messages.uploadNothingStored }],
  ])('%s', (_, result, outcome) => {
    expect(outcomeOfResult(result)).toEqual(outcome)
  })

  it.each([
    ['an unreadable file', new UnreadableWorkbookError('x'), messages.uploadUnreadable],
    ['a failed call', new Error('sql refused'), 'sql refused'],
    ['a thrown text', 'gone', 'gone'],
  ])('says why for %s', (_, error, description) => {
    expect(outcomeOfError(error)).toEqual({ kind: 'failed', title: messages.uploadFailed, description })
  })
})

describe('downloadFailureText', () => {
  it.each([
    ['an unreachable service', new TypeError('Load failed'), null],
    ['an error status', new Error('Fetch error 500: <html>boom</html>'), messages.downloadRefused('500')],
    ['another failure', new Error('build failed'), 'build failed'],
  ])('%s', (_, error, text) => {
    expect(downloadFailureText(error)).toBe(text)
  })
})
