import { createApp } from 'vue'
import { createPinia } from 'pinia'
import '@/kit/styles/main.css'
import App from './App.vue'

const pinia = createPinia()
const app = createApp(App)
app.use(pinia)
app.mount('#app')
