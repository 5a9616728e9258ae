export interface FetchJsonOptions {
  method?: string
  payload?: unknown
  headers?: Record<string, string>
  credentials?: RequestCredentials
}

const methodsWithBody = new Set(['POST', 'PUT', 'DELETE'])

// One JSON request to the companion service. No timeout, no retry.
export async function fetchJson<T = Record<string, unknown>>(address: string, options: FetchJsonOptions = {}): Promise<T> {
  const { method = 'GET', payload, headers = {}, credentials = 'omit' } = options
  try {
    const sent = new Headers({ 'Content-Type': 'application/json' })
    for (const [name, value] of Object.entries(headers)) sent.set(name, value)
    const init: RequestInit = { method, headers: sent, credentials }
    if (payload !== undefined && methodsWithBody.has(method.toUpperCase())) init.body = JSON.stringify(payload)

    const response = await fetch(address, init)
    if (!response.ok) {
      throw new Error('Fetch error ' + response.status + ': ' + (await response.text()))
    }
    if ((response.headers.get('content-type') ?? '').includes('application/json')) {
      return (await response.json()) as T
    }
    return {} as T
  } catch (error) {
    console.error('Fetch error:', error)
    throw error
  }
}
