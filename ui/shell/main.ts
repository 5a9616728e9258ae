import { createApp } from 'vue'
import { createPinia } from 'pinia'
import '@/kit/styles/main.css'
import { Button } from '@/kit/button'
import App from './App.vue'
import { markStartup } from './startupMarks'

markStartup('bundle')

const pinia = createPinia()
const app = createApp(App)
app.component('Button', Button)
app.use(pinia)
app.mount('#app')
markStartup('mounted')
