import { defineStore } from 'pinia'
import { computed, markRaw, ref, type Component } from 'vue'
import { ScoreView } from '@/console'
import { EventView, ParticipantView } from '@/participants'
import NotFoundView from './NotFoundView.vue'
import { idQueryOf, labelFor, resolveRoute, type PageName } from './routes'

export const pages: Readonly<Record<PageName, Component>> = {
  EventView: markRaw(EventView),
  ParticipantView: markRaw(ParticipantView),
  ScoreView: markRaw(ScoreView),
  NotFoundView: markRaw(NotFoundView),
}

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
