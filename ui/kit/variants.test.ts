import { describe, expect, it } from 'vitest'
import { alertVariants } from './alert'
import { badgeVariants } from './badge'
import { buttonVariants } from './button'
import { sheetVariants } from './sheet'
import { sidebarMenuButtonVariants } from './sidebar'
import { mergeClasses } from './utils'

const classes = (text: string) => text.split(/\s+/)

describe('buttonVariants', () => {
  it.each([
    ['default', ['bg-primary', 'text-primary-foreground', 'hover:bg-primary/90']],
    ['destructive', ['bg-destructive', 'text-white']],
    ['outline', ['border', 'bg-background', 'hover:bg-accent']],
    ['secondary', ['bg-secondary', 'text-secondary-foreground', 'hover:bg-secondary/80']],
    ['ghost', ['hover:bg-accent', 'hover:text-accent-foreground']],
    ['link', ['text-primary', 'hover:underline']],
  ] as const)('variant %s', (variant, expected) => {
    expect(classes(buttonVariants({ variant }))).toEqual(expect.arrayContaining([...expected]))
  })

  it('gives only the default variant a primary background', () => {
    for (const variant of ['destructive', 'outline', 'secondary', 'ghost', 'link'] as const) {
      expect(classes(buttonVariants({ variant }))).not.toContain('bg-primary')
    }
  })

  it.each([
    ['default', ['h-9', 'px-4']],
    ['sm', ['h-8', 'px-3']],
    ['lg', ['h-10', 'px-6']],
    ['icon', ['size-9']],
  ] as const)('size %s', (size, expected) => {
    expect(classes(buttonVariants({ size }))).toEqual(expect.arrayContaining([...expected]))
  })

  it('defaults to the default variant and size', () => {
    expect(buttonVariants()).toBe(buttonVariants({ variant: 'default', size: 'default' }))
  })

  it('keeps the 3px focus ring and 1rem icons in every variant', () => {
    const text = classes(buttonVariants({ variant: 'ghost', size: 'sm' }))
    expect(text).toEqual(
      expect.arrayContaining(['focus-visible:ring-[3px]', 'focus-visible:ring-ring/50', "[&_svg:not([class*='size-'])]:size-4"]),
    )
  })

  it('lets a caller class replace the variant height but keep the rest', () => {
    const merged = classes(mergeClasses(buttonVariants(), 'h-12 bg-red-500'))
    expect(merged).toContain('h-12')
    expect(merged).not.toContain('h-9')
    expect(merged).toContain('bg-red-500')
    expect(merged).not.toContain('bg-primary')
    expect(merged).toContain('hover:bg-primary/90')
    expect(merged).toContain('px-4')
  })
})

describe('other variant tables', () => {
  it.each([
    ['alert default', alertVariants(), ['bg-card', 'text-card-foreground']],
    [
      'alert destructive',
      alertVariants({ variant: 'destructive' }),
      ['text-destructive', '*:data-[slot=alert-description]:text-destructive/90'],
    ],
    ['badge default', badgeVariants(), ['bg-primary', 'text-primary-foreground', 'border-transparent']],
    ['badge outline', badgeVariants({ variant: 'outline' }), ['text-foreground']],
    ['badge destructive', badgeVariants({ variant: 'destructive' }), ['bg-destructive', 'text-white']],
    ['sheet default side', sheetVariants(), ['right-0', 'border-l', 'w-3/4', 'sm:max-w-sm']],
    ['sheet left', sheetVariants({ side: 'left' }), ['left-0', 'border-r']],
    ['sheet bottom', sheetVariants({ side: 'bottom' }), ['bottom-0', 'border-t', 'h-auto']],
    ['menu button default', sidebarMenuButtonVariants(), ['h-8', 'text-sm', 'group-data-[collapsible=icon]:size-8!']],
    ['menu button sm', sidebarMenuButtonVariants({ size: 'sm' }), ['h-7', 'text-xs']],
    ['menu button lg', sidebarMenuButtonVariants({ size: 'lg' }), ['h-12']],
    ['menu button outline', sidebarMenuButtonVariants({ variant: 'outline' }), ['bg-background']],
  ])('%s', (_name, text, expected) => {
    expect(classes(text)).toEqual(expect.arrayContaining(expected))
  })

  it('does not give a badge outline a transparent border', () => {
    expect(classes(badgeVariants({ variant: 'outline' }))).not.toContain('border-transparent')
  })
})
