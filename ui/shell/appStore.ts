import { defineStore } from 'pinia'
import { computed, defineAsyncComponent, markRaw, ref, type Component } from 'vue'
import NotFoundView from './NotFoundView.vue'
import { idQueryOf, labelFor, resolveRoute, routeRecords, type PageName } from './routes'

// One component per page, each fetched the first time it shows.
function pagesOf(): Record<PageName, Component> {
  const pages: Partial<Record<PageName, Component>> = { NotFoundView: markRaw(NotFoundView) }
  for (const route of routeRecords) pages[route.page] ??= markRaw(defineAsyncComponent(route.load))
  return pages as Record<PageName, Component>
}

export const pages: Readonly<Record<PageName, Component>> = pagesOf()

// One per window. Only App's hash-change listener writes currentPath.
export const appStore = defineStore('app', () => {
  const currentPath = ref(window.location.hash)
  const currentView = computed<Component>(() => pages[resolveRoute(currentPath.value)])
  const currentLabel = computed(() => labelFor(currentPath.value))
  const idQuery = computed(() => idQueryOf(currentPath.value))

  const visibleDialog = ref(false)
  const visibleDialogMember = ref(false)

  function toogleVisible(value: boolean): void {
    visibleDialog.value = value
  }

  function toogleVisibleMember(value: boolean): void {
    visibleDialogMember.value = value
  }

  return {
    currentPath,
    currentView,
    currentLabel,
    idQuery,
    visibleDialog,
    visibleDialogMember,
    toogleVisible,
    toogleVisibleMember,
  }
})
