import { getCurrentScope, onScopeDispose, ref, shallowRef, toRaw, watch, type Ref } from 'vue'

// A value bound to one key of local storage, shared with the other windows
// through the storage change events the web view delivers to them.

export interface StorageLike {
  getItem(key: string): string | null
  setItem(key: string, value: string): void
  removeItem(key: string): void
}

export interface StoredRefOptions<T = unknown> {
  storage?: StorageLike
  // Where the other windows' change events arrive (the window by default).
  events?: EventTarget
  // A large list: the value itself is not made deeply reactive and is written
  // when it is replaced or announced changed (`triggerRef`), not on every
  // change deep inside it, which would have to walk the whole list.
  shallow?: boolean
  // Makes the stored text of a list or record in place of JSON.stringify
  // (which it must equal), for a cheaper way to the same text.
  toText?: (value: T) => string
  // Runs right before the value is written, to settle it first.
  beforeWrite?: (value: T) => void
  // A write the storage refused (past its quota); the value stays as it is.
  onWriteError?: (error: unknown) => void
  // Decides how another window's text is taken over (in place of reading it
  // as it is), and hears of every text known to be in storage.
  sharing?: StoredSharing
}

export interface StoredSharing {
  stored(text: string, writtenHere: boolean): void
  // null: nothing to take. `writeBack`: the value holds more than the text, and is written.
  received(text: string, own: unknown, ownText: string): { value: unknown; writeBack: boolean } | null
}

type Form = 'text' | 'boolean' | 'number' | 'json' | 'raw'

// The default's type fixes how the value is written; a null default keeps the text as it is.
function formOf(value: unknown): Form {
  if (value === null || value === undefined) return 'raw'
  switch (typeof value) {
    case 'string':
      return 'text'
    case 'boolean':
      return 'boolean'
    case 'number':
      return 'number'
    default:
      return 'json'
  }
}

export function storedRef<T>(key: string, defaultValue: T, options: StoredRefOptions<T> = {}): Ref<T> {
  const storage = options.storage ?? window.localStorage
  const events = options.events ?? window
  const form = formOf(defaultValue)

  // Read from the plain objects: through the reactive proxies it costs many times more.
  const json = options.toText ?? ((value: T) => JSON.stringify(value))
  const encode = (value: T): string => (form === 'json' ? json(toRaw(value)) : String(value))
  const decode = (text: string): T => {
    switch (form) {
      case 'boolean':
        return (text === 'true') as T
      case 'number':
        return Number.parseFloat(text) as T
      case 'json':
        return JSON.parse(text) as T
      default:
        return text as T
    }
  }
  // Lists and records are copied so that changing the value never changes the default.
  const fresh = (): T => (form === 'json' ? structuredClone(defaultValue) : defaultValue)
  const hasDefault = defaultValue !== null && defaultValue !== undefined
  // Every write is guarded: a full storage must not break the caller's change.
  const write = (text: string): void => {
    try {
      storage.setItem(key, text)
      options.sharing?.stored(text, true)
    } catch (error) {
      console.error(`local storage refused "${key}":`, error)
      options.onWriteError?.(error)
    }
  }
  const writeDefault = () => {
    if (hasDefault) write(encode(defaultValue))
  }

  function readStored(): T {
    const text = storage.getItem(key)
    if (text === null) {
      writeDefault()
      return fresh()
    }
    options.sharing?.stored(text, false)
    try {
      return decode(text)
    } catch (error) {
      console.error(error)
      return fresh()
    }
  }

  const value = (options.shallow ? shallowRef(readStored()) : ref(readStored())) as Ref<T>

  // Text just taken over from another window: it is already stored, so the
  // watcher must not write it again (that would echo an older text back over
  // a newer one when two windows write at once).
  let adopted: string | null = null

  watch(
    value,
    (next) => {
      const taken = adopted
      adopted = null
      if (next === null || next === undefined) {
        storage.removeItem(key)
        return
      }
      options.beforeWrite?.(next)
      const text = encode(next)
      if (text === taken) return
      if (storage.getItem(key) !== text) write(text)
      else options.sharing?.stored(text, false)
    },
    { deep: !options.shallow, flush: 'pre' },
  )

  // The key is gone (or the whole storage was cleared). The default goes back
  // only while the key is still absent: a value another window wrote meanwhile
  // is taken over, not overwritten.
  function adoptDefault() {
    const meanwhile = storage.getItem(key)
    if (meanwhile !== null) {
      options.sharing?.stored(meanwhile, false)
      adoptText(meanwhile)
      return
    }
    writeDefault()
    adopted = hasDefault ? encode(defaultValue) : null
    value.value = fresh()
  }

  function adoptText(text: string) {
    try {
      const next = decode(text)
      adopted = text
      value.value = next
    } catch (error) {
      console.error(error)
    }
  }

  function onStorage(event: Event) {
    const change = event as StorageEvent
    if (change.storageArea && change.storageArea !== storage) return
    if (change.key === null) {
      // The whole storage was cleared.
      adoptDefault()
      return
    }
    if (change.key !== key) return
    const own = value.value === null || value.value === undefined ? null : encode(value.value)
    if (change.newValue === null) {
      if (own !== null) adoptDefault()
      return
    }
    if (options.sharing && own !== null) {
      receiveShared(options.sharing, change.newValue, own)
      return
    }
    if (change.newValue === own) return
    adoptText(change.newValue)
  }

  function receiveShared(sharing: StoredSharing, text: string, own: string) {
    try {
      const taken = sharing.received(text, value.value, own)
      if (!taken) return
      // Written back by the watcher when it holds more than the text.
      adopted = taken.writeBack ? null : text
      value.value = taken.value as T
    } catch (error) {
      console.error(error)
    }
  }

  events.addEventListener('storage', onStorage)
  if (getCurrentScope()) onScopeDispose(() => events.removeEventListener('storage', onStorage))

  return value
}
