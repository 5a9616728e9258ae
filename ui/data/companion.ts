import { eventApiBase, hostAddressRoute, liveAddress, participantApiBase } from './constants'
import { fetchJson } from './fetchJson'
import type { EventForm, EventRecord, OperationResult, ParticipantRow, ReadResult, RoundScore, ScoreDetailEntry } from './types'

// Every request of the companion service. Each reply mirrors the local kind it
// stands for; the service may leave fields out, hence the optional types.

type Reply<T> = Partial<T> & Record<string, unknown>

const segment = encodeURIComponent

export const companion = {
  live: () => fetchJson<Reply<{ status: boolean }>>(liveAddress),

  hostAddress: () => fetchJson<Reply<{ ip: string | null }>>(hostAddressRoute),

  listEvents: () => fetchJson<Reply<ReadResult<EventRecord>>>(eventApiBase),

  saveEvent: (form: EventForm, id?: string | null) =>
    fetchJson<Reply<OperationResult>>(id ? `${eventApiBase}/${segment(id)}` : eventApiBase, {
      method: id ? 'PUT' : 'POST',
      payload: { event_name: form.event_name, sport_type: form.sport_type },
    }),

  listParticipants: (eventId: string) =>
    fetchJson<Reply<ReadResult<ParticipantRow>>>(`${participantApiBase}/${segment(eventId)}`),

  saveParticipants: (eventId: string, rows: ParticipantRow[]) =>
    fetchJson<Reply<OperationResult>>(`${participantApiBase}/${segment(eventId)}`, { method: 'POST', payload: rows }),

  deleteParticipants: (idParticipants: string[]) =>
    fetchJson<Reply<OperationResult>>(`${participantApiBase}/delete`, { method: 'POST', payload: { idParticipants } }),

  emptyEvent: (eventId: string) =>
    fetchJson<Reply<OperationResult>>(`${participantApiBase}/event/${segment(eventId)}`, { method: 'DELETE' }),

  setActiveInCourt: (row: ParticipantRow) =>
    fetchJson<Reply<OperationResult>>(`${participantApiBase}/set-active-in-court`, { method: 'POST', payload: row }),

  listScoreDetails: (participantId: string) =>
    fetchJson<Reply<ReadResult<ScoreDetailEntry>>>(`${participantApiBase}/score-detail/${segment(participantId)}`),

  saveScoreDetails: (entries: ScoreDetailEntry[]) =>
    fetchJson<Reply<OperationResult>>(`${participantApiBase}/score-detail`, { method: 'POST', payload: entries }),

  listRoundScores: (query: { participant_id: string; event_id: string; order_round: number | string }) =>
    fetchJson<Reply<ReadResult<RoundScore>>>(
      `${participantApiBase}/score?` +
        new URLSearchParams({
          participant_id: String(query.participant_id),
          event_id: String(query.event_id),
          order_round: String(query.order_round),
        }),
    ),

  saveRoundScore: (row: RoundScore) =>
    fetchJson<Reply<OperationResult>>(`${participantApiBase}/score`, { method: 'POST', payload: [row] }),

  deleteRoundScore: (participantId: string, order: number | string) =>
    fetchJson<Reply<OperationResult>>(
      `${participantApiBase}/score/${segment(participantId)}?` + new URLSearchParams({ order: String(order) }),
      { method: 'DELETE' },
    ),

  // The last three are plain requests: their bodies are files, not JSON records.
  downloadReport: (eventId: string, eventName: string) =>
    plainBytes(`${participantApiBase}/download-report/${segment(eventId)}?eventName=${encodeURIComponent(eventName)}`),

  downloadTemplate: () => plainBytes(`${participantApiBase}/download-template`),

  uploadParticipants: (eventId: string, file: Blob, fileName?: string) =>
    logged(async () => {
      const form = new FormData()
      if (fileName === undefined) form.append('file', file)
      else form.append('file', file, fileName)
      const response = await fetch(`${participantApiBase}/upload-participant/${segment(eventId)}`, { method: 'POST', body: form })
      // Like fetchJson: only a JSON reply is read; anything else counts as a reply without status.
      if (!(response.headers.get('content-type') ?? '').includes('application/json')) return {} as Reply<OperationResult>
      return (await response.json()) as Reply<OperationResult>
    }),
}

// Failures are logged as every other request of the service logs them.
async function logged<T>(request: () => Promise<T>): Promise<T> {
  try {
    return await request()
  } catch (error) {
    console.error('Fetch error:', error)
    throw error
  }
}

// An error reply is refused rather than handed on to be saved as a workbook.
function plainBytes(address: string): Promise<ArrayBuffer> {
  return logged(async () => {
    const response = await fetch(address)
    if (!response.ok) throw new Error('Fetch error ' + response.status + ': ' + (await response.text()))
    return response.arrayBuffer()
  })
}
