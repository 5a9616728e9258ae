export { default as ScoreView } from './ScoreView.vue'
