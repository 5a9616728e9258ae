import { describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import KitGallery from './KitGallery.vue'

// The end-to-end colour checks rely on the gallery showing every family in both themes.
const families = [
  'button',
  'card',
  'alert',
  'label',
  'input',
  'radio-group',
  'select-trigger',
  'number-field',
  'switch',
  'checkbox',
  'table',
  'avatar',
  'badge',
  'breadcrumb',
  'separator',
  'sidebar-provider',
  'sidebar',
  'sidebar-menu-button',
  'sidebar-input',
  'sidebar-trigger',
]

describe('KitGallery', () => {
  it.each(['light', 'dark'])('shows every family in the %s theme', (theme) => {
    const wrapper = mount(KitGallery)
    const section = wrapper.find(`[data-gallery-theme="${theme}"]`)
    expect(section.classes()).toContain(theme)
    const missing = families.filter((slot) => !section.find(`[data-slot="${slot}"]`).exists())
    expect(missing).toEqual([])
    // overlay triggers lend their behaviour to kit Buttons, so find them by role
    expect(section.findAll('button[aria-haspopup="dialog"]')).toHaveLength(3)
    expect(section.findAll('button[aria-haspopup="menu"]')).toHaveLength(1)
    expect(section.find('.blink').exists()).toBe(true)
    expect(section.find('.digital-clock-font').exists()).toBe(true)
    wrapper.unmount()
  })
})
