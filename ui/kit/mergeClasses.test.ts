import { describe, expect, it } from 'vitest'
import { mergeClasses } from './utils'

describe('mergeClasses', () => {
  it.each([
    ['later padding wins', ['px-2 py-1', 'px-4'], 'py-1 px-4'],
    [
      'caller colour replaces a theme colour',
      ['bg-primary text-primary-foreground', 'bg-red-500'],
      'text-primary-foreground bg-red-500',
    ],
    ['axis shorthand after sides', ['pl-2 pr-3', 'px-5'], 'px-5'],
    ['a side after the axis refines it', ['px-5', 'pl-2'], 'px-5 pl-2'],
    ['height conflicts, width stays', ['h-9 w-full', 'h-12'], 'w-full h-12'],
    [
      'variant-prefixed utilities conflict only within their variant',
      ['hover:bg-primary/90 bg-primary', 'bg-secondary'],
      'hover:bg-primary/90 bg-secondary',
    ],
    ['important survives a plain later class', ['size-8!', 'size-4'], 'size-8! size-4'],
    [
      'text size and text colour are different groups',
      ['text-sm text-muted-foreground', 'text-lg'],
      'text-muted-foreground text-lg',
    ],
    ['our own classes are never dropped', ['blink digital-clock-font', 'text-lg'], 'blink digital-clock-font text-lg'],
  ])('%s', (_name, inputs, expected) => {
    expect(mergeClasses(...inputs)).toBe(expected)
  })

  it('joins lists and conditional objects before resolving conflicts', () => {
    const active = true
    const disabled = false
    expect(mergeClasses('px-2', ['rounded-md', { 'px-4': active, 'opacity-50': disabled }], undefined, null, false, '')).toBe(
      'rounded-md px-4',
    )
  })

  it('lets a falsy conditional leave the earlier class in place', () => {
    expect(mergeClasses('bg-primary', { 'bg-red-500': false })).toBe('bg-primary')
  })
})
