import { afterEach, describe, expect, it } from 'vitest'
import { defineComponent, h, nextTick, ref, type Component } from 'vue'
import { mount } from '@vue/test-utils'
import { Alert, AlertDescription, AlertTitle } from './alert'
import { AlertDialog, AlertDialogContent, AlertDialogDescription, AlertDialogTitle } from './alert-dialog'
import { Avatar, AvatarFallback } from './avatar'
import { Badge } from './badge'
import { Breadcrumb, BreadcrumbItem, BreadcrumbLink, BreadcrumbList } from './breadcrumb'
import { Button } from './button'
import { Card, CardContent, CardDescription, CardFooter, CardHeader, CardTitle } from './card'
import { Checkbox } from './checkbox'
import { Dialog, DialogContent, DialogDescription, DialogTitle, DialogTrigger } from './dialog'
import { Input } from './input'
import { Label } from './label'
import { NumberField, NumberFieldContent, NumberFieldDecrement, NumberFieldIncrement, NumberFieldInput } from './number-field'
import { RadioGroup, RadioGroupItem } from './radio-group'
import { Select, SelectTrigger, SelectValue } from './select'
import { Separator } from './separator'
import { Sheet, SheetContent, SheetDescription, SheetTitle } from './sheet'
import { Switch } from './switch'
import { Table, TableBody, TableCell, TableFooter, TableHead, TableHeader, TableRow } from './table'

afterEach(() => {
  document.body.innerHTML = ''
})

describe('root marks', () => {
  // Components that render their own root element without a surrounding primitive context.
  it.each<[string, Component, string]>([
    ['button', Button, 'BUTTON'],
    ['card', Card, 'DIV'],
    ['card-header', CardHeader, 'DIV'],
    ['card-title', CardTitle, 'H3'],
    ['card-description', CardDescription, 'P'],
    ['card-content', CardContent, 'DIV'],
    ['card-footer', CardFooter, 'DIV'],
    ['alert', Alert, 'DIV'],
    ['alert-title', AlertTitle, 'DIV'],
    ['alert-description', AlertDescription, 'DIV'],
    ['label', Label, 'LABEL'],
    ['input', Input, 'INPUT'],
    ['badge', Badge, 'DIV'],
    ['breadcrumb', Breadcrumb, 'NAV'],
    ['breadcrumb-list', BreadcrumbList, 'OL'],
    ['breadcrumb-item', BreadcrumbItem, 'LI'],
    ['breadcrumb-link', BreadcrumbLink, 'A'],
    ['separator', Separator, 'DIV'],
    ['switch', Switch, 'BUTTON'],
    ['checkbox', Checkbox, 'BUTTON'],
    ['radio-group', RadioGroup, 'DIV'],
    ['avatar', Avatar, 'SPAN'],
    ['table', Table, 'DIV'],
  ])('%s', (slot, component, tag) => {
    // Some primitives add a hidden form input beside their root, so look at the first element.
    const host = document.createElement('div')
    document.body.append(host)
    const wrapper = mount(component, { attachTo: host })
    const root = host.querySelector(':scope > * > *')!
    expect(root.getAttribute('data-slot')).toBe(slot)
    expect(root.tagName).toBe(tag)
    wrapper.unmount()
  })

  it('marks the parts inside composite components', () => {
    const wrapper = mount({
      render: () => [
        h(Table, null, () => [
          h(TableHeader, null, () => h(TableRow, null, () => h(TableHead, null, () => 'No'))),
          h(TableBody, null, () => h(TableRow, null, () => h(TableCell, null, () => '1'))),
          h(TableFooter, null, () => h(TableRow, null, () => h(TableCell, null, () => 'f'))),
        ]),
        h(NumberField, { defaultValue: 1 }, () =>
          h(NumberFieldContent, null, () => [h(NumberFieldDecrement), h(NumberFieldInput), h(NumberFieldIncrement)]),
        ),
        h(RadioGroup, null, () => h(RadioGroupItem, { value: 'a' })),
        h(Avatar, null, () => h(AvatarFallback, null, () => 'TV')),
        h(Select, null, () => h(SelectTrigger, null, () => h(SelectValue, { placeholder: 'Pick' }))),
      ],
    })
    for (const slot of [
      'table',
      'table-header',
      'table-body',
      'table-footer',
      'table-row',
      'table-head',
      'table-cell',
      'number-field',
      'number-field-content',
      'number-field-decrement',
      'number-field-input',
      'number-field-increment',
      'radio-group-item',
      'avatar-fallback',
      'select-trigger',
      'select-value',
    ]) {
      expect(wrapper.find(`[data-slot="${slot}"]`).exists(), slot).toBe(true)
    }
    wrapper.unmount()
  })

  it('puts the content marks on the portalled content of open overlays', async () => {
    const wrapper = mount(
      {
        render: () => [
          h(Dialog, { defaultOpen: true }, () =>
            h(DialogContent, { id: 'dialog' }, () => [h(DialogTitle, null, () => 'D'), h(DialogDescription, null, () => 'd')]),
          ),
          h(AlertDialog, { defaultOpen: true }, () =>
            h(AlertDialogContent, { id: 'alert' }, () => [
              h(AlertDialogTitle, null, () => 'A'),
              h(AlertDialogDescription, null, () => 'a'),
            ]),
          ),
          h(Sheet, { defaultOpen: true }, () =>
            h(SheetContent, { id: 'sheet', side: 'left' }, () => [
              h(SheetTitle, null, () => 'S'),
              h(SheetDescription, null, () => 's'),
            ]),
          ),
        ],
      },
      { attachTo: document.body },
    )
    await nextTick()
    const dialog = document.getElementById('dialog')!
    const alert = document.getElementById('alert')!
    const sheet = document.getElementById('sheet')!
    expect(dialog.dataset.slot).toBe('dialog-content')
    expect(alert.dataset.slot).toBe('alert-dialog-content')
    expect(sheet.dataset.slot).toBe('sheet-content')
    expect(sheet.className).toContain('left-0')
    // the dialog and sheet carry a close button named for assistive technology; the alert dialog does not
    expect(dialog.querySelector('[data-slot="dialog-close"]')?.textContent).toBe('Close')
    expect(sheet.querySelector('[data-slot="sheet-close"]')?.textContent).toBe('Close')
    expect(alert.querySelector('button')).toBeNull()
    expect(document.querySelectorAll('[data-slot="dialog-overlay"]').length).toBe(1)
    wrapper.unmount()
  })
})

describe('caller classes', () => {
  it('replace conflicting utilities of the component and keep the others', () => {
    const wrapper = mount(Button, { props: { class: 'h-12 bg-red-500' }, slots: { default: 'Go' } })
    const cls = wrapper.classes()
    expect(cls).toEqual(expect.arrayContaining(['h-12', 'bg-red-500', 'px-4', 'rounded-md']))
    expect(cls).not.toContain('h-9')
    expect(cls).not.toContain('bg-primary')
    wrapper.unmount()
  })

  it('win on simple parts too', () => {
    const wrapper = mount(CardContent, { props: { class: 'px-0' } })
    expect(wrapper.classes()).toEqual(['px-0'])
    wrapper.unmount()
  })
})

describe('asChild and as', () => {
  it('lends the button look and mark to its single child', () => {
    const wrapper = mount(Button, {
      props: { asChild: true, variant: 'outline' },
      slots: { default: () => h('a', { href: '#/event' }, 'Event') },
    })
    expect(wrapper.element.tagName).toBe('A')
    expect(wrapper.attributes('href')).toBe('#/event')
    expect(wrapper.attributes('data-slot')).toBe('button')
    expect(wrapper.classes()).toContain('border')
    expect(wrapper.find('button').exists()).toBe(false)
    wrapper.unmount()
  })

  it('renders the element named by as', () => {
    const button = mount(Button, { props: { as: 'span' } })
    expect(button.element.tagName).toBe('SPAN')
    const badge = mount(Badge, { props: { as: 'span', variant: 'secondary' } })
    expect(badge.element.tagName).toBe('SPAN')
    expect(badge.classes()).toContain('bg-secondary')
    button.unmount()
    badge.unmount()
  })

  it('keeps the child kit Button mark under an as-child trigger', () => {
    const wrapper = mount(Dialog, {
      slots: { default: () => h(DialogTrigger, { asChild: true }, () => h(Button, null, () => 'Open')) },
    })
    const trigger = wrapper.find('button')
    expect(trigger.attributes('data-slot')).toBe('button')
    expect(trigger.attributes('aria-haspopup')).toBe('dialog')
    wrapper.unmount()
  })
})

function withModel<T>(component: Component, initial: T, extraProps: Record<string, unknown> = {}, slot?: () => unknown) {
  const model = ref(initial)
  const host = defineComponent({
    setup: () => () =>
      h(
        component,
        {
          ...extraProps,
          modelValue: model.value,
          'onUpdate:modelValue': (value: T) => {
            model.value = value
          },
        },
        slot,
      ),
  })
  return { model, wrapper: mount(host, { attachTo: document.body }) }
}

describe('model bindings', () => {
  it('Switch flips its model on click', async () => {
    const { model, wrapper } = withModel(Switch, false)
    await wrapper.find('[data-slot="switch"]').trigger('click')
    expect(model.value).toBe(true)
    expect(wrapper.find('[data-slot="switch"]').attributes('data-state')).toBe('checked')
    await wrapper.find('[data-slot="switch"]').trigger('click')
    expect(model.value).toBe(false)
    wrapper.unmount()
  })

  it('Checkbox ticks its model on click and shows the check only when ticked', async () => {
    const { model, wrapper } = withModel(Checkbox, false)
    expect(wrapper.find('[data-slot="checkbox-indicator"]').exists()).toBe(false)
    await wrapper.find('[data-slot="checkbox"]').trigger('click')
    expect(model.value).toBe(true)
    expect(wrapper.find('[data-slot="checkbox-indicator"] svg').exists()).toBe(true)
    wrapper.unmount()
  })

  it('NumberField steps its model from the keyboard and respects max', async () => {
    const { model, wrapper } = withModel<number>(NumberField, 4, { max: 5 }, () =>
      h(NumberFieldContent, null, () => [h(NumberFieldDecrement), h(NumberFieldInput), h(NumberFieldIncrement)]),
    )
    const input = wrapper.find('[data-slot="number-field-input"]')
    await input.trigger('keydown', { key: 'ArrowUp' })
    expect(model.value).toBe(5)
    await input.trigger('keydown', { key: 'ArrowUp' })
    expect(model.value).toBe(5)
    expect(wrapper.find('[data-slot="number-field-increment"]').attributes('disabled')).toBeDefined()
    await input.trigger('keydown', { key: 'ArrowDown' })
    expect(model.value).toBe(4)
    wrapper.unmount()
  })

  it('RadioGroup selects the clicked item', async () => {
    const { model, wrapper } = withModel(RadioGroup, 'a', {}, () => [
      h(RadioGroupItem, { value: 'a' }),
      h(RadioGroupItem, { value: 'b' }),
    ])
    await wrapper.findAll('[data-slot="radio-group-item"]')[1]!.trigger('click')
    expect(model.value).toBe('b')
    wrapper.unmount()
  })

  it('Input writes typed text to its model', async () => {
    const { model, wrapper } = withModel(Input, 'old')
    await wrapper.find('input').setValue('new')
    expect(model.value).toBe('new')
    wrapper.unmount()
  })
})

describe('Input defaultValue', () => {
  it.each<[string, string | null | undefined, string, boolean]>([
    ['no model: shows and writes the default', undefined, 'abc', true],
    ['null model: shows and writes the default', null, 'abc', true],
    ['empty text is a value', '', '', false],
    ['model set', 'xyz', 'xyz', false],
  ])('%s', async (_name, modelValue, shown, writesDefault) => {
    const wrapper = mount(Input, { props: { modelValue, defaultValue: 'abc' } })
    await nextTick()
    expect((wrapper.element as HTMLInputElement).value).toBe(shown)
    expect(wrapper.emitted('update:modelValue')).toEqual(writesDefault ? [['abc']] : undefined)
    wrapper.unmount()
  })

  it('follows later model changes from the parent', async () => {
    const wrapper = mount(Input, { props: { modelValue: 'a', defaultValue: 'z' } })
    await wrapper.setProps({ modelValue: 'b' })
    expect((wrapper.element as HTMLInputElement).value).toBe('b')
    wrapper.unmount()
  })
})
