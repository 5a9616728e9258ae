import type { OperationResult } from '@/data'
import { messages } from './messages'
import { UnreadableWorkbookError } from './importRows'

// What the import tells the operator, and whether the sheet closes.

export type ImportOutcome =
  | { kind: 'done'; title: string }
  | { kind: 'partly'; title: string; description: string }
  | { kind: 'failed'; title: string; description: string }

export function outcomeOfResult(result: Partial<OperationResult>): ImportOutcome {
  if (result.status !== true) return { kind: 'failed', title: messages.uploadFailed, description: messages.uploadNothingStored }
  const failed = result.failed ?? 0
  if (failed > 0) return { kind: 'partly', title: messages.uploadPartly(failed), description: messages.uploadPartlyWhy }
  return { kind: 'done', title: messages.fileUploaded }
}

export function outcomeOfError(error: unknown): ImportOutcome {
  const description =
    error instanceof UnreadableWorkbookError
      ? messages.uploadUnreadable
      : error instanceof Error && error.message
        ? error.message
        : String(error)
  return { kind: 'failed', title: messages.uploadFailed, description }
}
