// The page's only way to the host: the internal bridge object that the host
// installs at document start in its own pages. Tests put a fake in its place.
import type { HostAnswer, HostArgsParam, HostCommand } from './hostCommands'

// The wire: a command name of the list and its arguments as sent.
export type Bridge = (cmd: HostCommand, args: Record<string, unknown>) => Promise<unknown>

interface HostInternals {
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>
}

let override: Bridge | null = null

function hostBridge(): Bridge {
  const internals = (globalThis as { __TAVREL_INTERNALS__?: HostInternals }).__TAVREL_INTERNALS__
  if (!internals) {
    return () => Promise.reject(new Error('host bridge is not available'))
  }
  return (cmd, args) => internals.invoke(cmd, args)
}

// Service commands are "service|command"; anything else is an application command.
export function invoke<C extends HostCommand>(cmd: C, ...args: HostArgsParam<C>): Promise<HostAnswer<C>> {
  const bridge = override ?? hostBridge()
  return bridge(cmd, (args[0] ?? {}) as Record<string, unknown>) as Promise<HostAnswer<C>>
}

export function setBridgeForTests(bridge: Bridge | null): void {
  override = bridge
}
