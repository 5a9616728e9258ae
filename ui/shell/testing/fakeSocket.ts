import type { SocketLike } from '../liveConnection'

// A socket the test opens, feeds and closes by hand. Every one made is kept.
export class FakeSocket implements SocketLike {
  static made: FakeSocket[] = []
  onopen: SocketLike['onopen'] = null
  onclose: SocketLike['onclose'] = null
  onmessage: SocketLike['onmessage'] = null
  onerror: SocketLike['onerror'] = null
  readonly sent: string[] = []
  closedWith: number | undefined | null = null

  constructor(readonly url: string) {
    FakeSocket.made.push(this)
  }

  static get last(): FakeSocket {
    return FakeSocket.made[FakeSocket.made.length - 1]
  }

  send(text: string): void {
    this.sent.push(text)
  }

  // Like a real socket, the close event follows later (see drop).
  close(code?: number): void {
    this.closedWith = code
  }

  accept(): void {
    this.onopen?.(new Event('open'))
  }

  receive(data: string): void {
    this.onmessage?.(new MessageEvent('message', { data }))
  }

  drop(): void {
    this.onerror?.(new Event('error'))
    this.onclose?.(new CloseEvent('close', { code: 1006 }))
  }
}
