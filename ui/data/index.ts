// What the pages, stores and the frame use of the data layer. Query texts, the
// schema script, the database path and platform detection stay inside.
export * from './types'
export * from './constants'
export * from './storedRef'
export * from './settings'
export * from './windowValues'
export * from './grouping'
export * from './uuid'
export * from './callStampText'
export { usesLocalDatabase, chooseDataSource, windowDataSource, type DataSource } from './dataSource'
export * from './dataCalls'
export {
  initDatabase,
  deleteDatabase,
  selectByKind,
  upsertByKind,
  deleteByKind,
  type SelectKind,
  type UpsertKind,
  type DeleteKind,
  type DeleteOptions,
} from './database'
export * from './fetchJson'
export * from './companion'
export * from './dataMasterStore'
export { invoke, setBridgeForTests, type Bridge } from './invoke'
export type { HostAnswer, HostArgs, HostCommand, HostCommands } from './hostCommands'
