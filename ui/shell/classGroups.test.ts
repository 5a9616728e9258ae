import { describe, expect, it } from 'vitest'
import type { ClassGroup } from '@/data'
import { listedGroups, participantsLine, participantsLineShown } from './classGroups'

const groups = (...names: string[]): ClassGroup[] => names.map((group) => ({ group, participants: [] }))
const names = (list: ClassGroup[]) => list.map((group) => group.group)

describe('listedGroups', () => {
  it.each<[string, string[], string | null, string, string[]]>([
    ['numbers inside names', ['U-10', 'U-9', 'A'], 'e1', '', ['A', 'U-9', 'U-10']],
    ['plain numbers', ['10', '9', '100', '1'], 'e1', '', ['1', '9', '10', '100']],
    ['upper-case search', ['PUTRA U-12', 'PUTRI U-12', 'PUTRA U-9'], 'e1', 'PUTRA', ['PUTRA U-9', 'PUTRA U-12']],
    ['lower-case search', ['PUTRA U-12', 'PUTRI U-12', 'PUTRA U-9'], 'e1', 'putra', ['PUTRA U-9', 'PUTRA U-12']],
    ['search inside the name', ['PUTRA U-12', 'PUTRI U-12'], 'e1', 'i u-1', ['PUTRI U-12']],
    ['no match', ['A'], 'e1', 'x', []],
    ['no current event', ['A', 'B'], '', '', []],
    ['an event reset to null', ['A', 'B'], null, '', []],
  ])('%s', (_, given, eventId, search, expected) => {
    expect(names(listedGroups(groups(...given), eventId, search))).toEqual(expected)
  })

  it('leaves the store list in its order', () => {
    const list = groups('B', 'A')
    listedGroups(list, 'e1', '')
    expect(names(list)).toEqual(['B', 'A'])
  })
})

describe('participantsLine', () => {
  it.each([
    [[], ''],
    [[{ participant_no: 1, participant_name: 'Ayu' }], '1-Ayu'],
    [
      [
        { participant_no: '01', participant_name: 'Ayu' },
        { participant_no: null, participant_name: 'Budi' },
      ],
      '01-Ayu, -Budi',
    ],
  ])('%j → %j', (rows, line) => {
    expect(participantsLine(rows)).toBe(line)
  })

  it('a group of thousands gives the start of its line, as far as the panel can show', () => {
    const rows = Array.from({ length: 5000 }, (_, i) => ({ participant_no: i + 1, participant_name: 'Peserta ' + (i + 1) }))
    const whole = rows.map((row) => `${row.participant_no}-${row.participant_name}`).join(', ')
    const line = participantsLine(rows)
    expect(whole.startsWith(line)).toBe(true)
    expect(line.length).toBeGreaterThanOrEqual(participantsLineShown)
    expect(line.length).toBeLessThan(participantsLineShown + 40)
  })
})
