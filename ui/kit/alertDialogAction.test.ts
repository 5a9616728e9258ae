import { mount } from '@vue/test-utils'
import { describe, expect, it } from 'vitest'
import { defineComponent, h, nextTick, ref } from 'vue'
import {
  AlertDialog,
  AlertDialogAction,
  AlertDialogCancel,
  AlertDialogContent,
  AlertDialogDescription,
  AlertDialogTitle,
} from './alert-dialog'

// A confirmation as the screens build it, open or closed by the test, with
// its action counted. Both ways of holding the open state are covered: bound
// by the caller, and kept by the dialog itself.
function confirmation(bound: boolean) {
  const open = ref(true)
  const acted = ref(0)
  const Host = defineComponent(
    () => () =>
      h(
        AlertDialog,
        bound ? { open: open.value, 'onUpdate:open': (value: boolean) => (open.value = value) } : { defaultOpen: true },
        () =>
          h(AlertDialogContent, null, () => [
            h(AlertDialogTitle, null, () => 'T'),
            h(AlertDialogDescription, null, () => 'D'),
            h(AlertDialogCancel, { 'data-test': 'cancel' }, () => 'Batal'),
            h(AlertDialogAction, { 'data-test': 'action', onClick: () => (acted.value += 1) }, () => ' Setuju '),
          ]),
      ),
  )
  const wrapper = mount(Host, { attachTo: document.body })
  const button = (name: string) => document.querySelector<HTMLButtonElement>(`[data-test=${name}]`)
  return { wrapper, open, acted, button }
}

describe('AlertDialogAction', () => {
  it.each([
    ['bound open state', true],
    ['its own open state', false],
  ])('acts once for a double press, the second landing while it closes (%s)', async (_, bound) => {
    const { wrapper, acted, button } = confirmation(bound)
    await nextTick()
    const action = button('action')!
    action.click()
    action.click()
    await nextTick()
    // Still on screen while it fades out: the press lands and does nothing.
    action.click()
    expect(acted.value).toBe(1)
    wrapper.unmount()
  })

  it('takes no press after "Batal" while it closes, and acts again when opened again', async () => {
    const { wrapper, open, acted, button } = confirmation(true)
    await nextTick()
    const action = button('action')!
    button('cancel')!.click()
    await nextTick()
    expect(open.value).toBe(false)
    action.click()
    expect(acted.value).toBe(0)
    open.value = true
    await nextTick()
    await nextTick()
    button('action')!.click()
    expect(acted.value).toBe(1)
    wrapper.unmount()
  })
})
