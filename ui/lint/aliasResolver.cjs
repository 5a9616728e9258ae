// Lets the boundary rules see where "@/…" and extension-less imports point,
// the way Vite resolves them.
const path = require('node:path')
const nodeResolver = require('eslint-import-resolver-node')

const root = path.resolve(__dirname, '..')
const extensions = ['.ts', '.vue', '.js', '.json']

exports.interfaceVersion = 2

exports.resolve = function resolve(source, file) {
  const target = source.startsWith('@/') ? path.join(root, source.slice(2)) : source
  return nodeResolver.resolve(target, file, { extensions })
}
