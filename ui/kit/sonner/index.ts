export { default as Toaster } from './Sonner.vue'
export { toast } from 'vue-sonner'
