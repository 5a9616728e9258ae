export { default as MediaView } from './MediaView.vue'
