// The relay benchmark's peer: a single-threaded relay on the npm `ws` package
// (taken from the e2e folder's dependencies) that sends every text message to
// every connected client, the sender included, and nothing else.
//
//   node bench/relay/node_relay.mjs [port]
import { createRequire } from 'node:module'

const require = createRequire(new URL('../../e2e/package.json', import.meta.url))
const { WebSocketServer } = require('ws')

const port = Number(process.argv[2] ?? 5001)
const server = new WebSocketServer({ host: '127.0.0.1', port, perMessageDeflate: false })

server.on('connection', (socket) => {
  socket.on('message', (data, isBinary) => {
    if (isBinary) return
    for (const client of server.clients) client.send(data, { binary: false })
  })
})
server.on('listening', () => console.log(`node ws relay on ws://127.0.0.1:${port}`))
server.on('error', (error) => {
  console.error(`node ws relay: ${error.message}`)
  process.exit(1)
})
