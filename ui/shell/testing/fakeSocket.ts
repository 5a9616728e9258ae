import type { SocketLike } from '../liveConnection'

// A socket the test opens, feeds and closes by hand. Every one made is kept.
export class FakeSocket implements SocketLike {
  static made: FakeSocket[] = []
  onopen: SocketLike['onopen'] = null
  onclose: SocketLike['onclose'] = null
  onmessage: SocketLike['onmessage'] = null
  onerror: SocketLike['onerror'] = null
  // 0 connecting, 1 open, 2 closing, 3 closed, as a browser's socket reports it.
  readyState = 0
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
    this.readyState = 1
    this.onopen?.(new Event('open'))
  }

  receive(data: string): void {
    this.onmessage?.(new MessageEvent('message', { data }))
  }

  // The peer closed: the state says so at once, the close event comes later (drop).
  closing(): void {
    this.readyState = 2
  }

  drop(): void {
    this.readyState = 3
    this.onerror?.(new Event('error'))
    this.onclose?.(new CloseEvent('close', { code: 1006 }))
  }
}
