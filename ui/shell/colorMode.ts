import { watch } from 'vue'
import { colorMode, type ColorMode } from '@/data'

// The document root carries "dark" or "light". The switch is made with every
// transition off, so colours change at once instead of fading.
export function applyColorMode(mode: ColorMode, doc: Document = document): void {
  const pause = doc.createElement('style')
  pause.textContent = '*,*::before,*::after{transition:none!important}'
  doc.head.appendChild(pause)
  doc.documentElement.classList.remove(mode === 'dark' ? 'light' : 'dark')
  doc.documentElement.classList.add(mode)
  // Styles must be computed once with the pause in force before it goes.
  void doc.defaultView?.getComputedStyle(doc.body).opacity
  pause.remove()
}

// For the frame: follows the setting, also when another window changes it.
export function useColorModeClass(): void {
  watch(colorMode, (mode) => applyColorMode(mode), { immediate: true })
}

export function toggleColorMode(): void {
  colorMode.value = colorMode.value === 'dark' ? 'light' : 'dark'
}
