export { default as EventView } from './EventView.vue'
export { default as ParticipantView } from './ParticipantView.vue'
