import { messages } from './messages'

// What to tell the operator about a failed download, or null to stay silent:
// a service that cannot be reached says nothing (fetch rejects with a TypeError),
// a service that answered outside 2xx is reported.
export function downloadFailureText(error: unknown): string | null {
  if (error instanceof TypeError) return null
  const text = error instanceof Error ? error.message : String(error)
  const status = /^Fetch error (\d{3})\b/.exec(text)?.[1]
  return status ? messages.downloadRefused(status) : text
}
