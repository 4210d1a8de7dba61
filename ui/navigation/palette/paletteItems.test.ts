import { describe, expect, it } from 'vitest';
import { availableCommands, paletteSections, type CommandId, type PaletteFacts, type PaletteSection } from './paletteItems';

const ALWAYS: CommandId[] = ['search-files', 'toggle-outline', 'toggle-theme', 'toggle-todo', 'zen-mode'];

const facts = (patch: Partial<PaletteFacts> = {}): PaletteFacts => ({
  openFiles: [],
  lineMatches: [],
  firstRootId: null,
  primaryNote: null,
  anythingToLock: false,
  ...patch,
});
const note = (name: string, encrypted = false, unlocked = false) => ({ id: `id-${name}`, name, encrypted, unlocked });

/** Each section as its id followed by the items' values. */
const shown = (sections: PaletteSection[]) => sections.map((s) => [s.id, ...s.items.map((i) => i.value)]);

describe('the commands offered', () => {
  it.each<[string, Partial<PaletteFacts>, CommandId[]]>([
    ['nothing open', {}, []],
    ['a folder open', { firstRootId: 'root' }, ['new-canvas']],
    ['a plain Markdown note', { primaryNote: note('plan.md') }, ['lock-file']],
    ['a Markdown note named in capitals', { primaryNote: note('PLAN.MD') }, ['lock-file']],
    ['a text note', { primaryNote: note('plan.txt') }, []],
    ['a canvas', { primaryNote: note('board.canvas') }, []],
    ['a locked encrypted note', { primaryNote: note('plan.md', true) }, ['unlock-file']],
    ['an unlocked encrypted note', { primaryNote: note('plan.md', true, true) }, []],
    ['something that can be locked', { anythingToLock: true }, ['lock-all']],
    [
      'everything at once',
      { firstRootId: 'root', primaryNote: note('plan.md', true), anythingToLock: true },
      ['new-canvas', 'unlock-file', 'lock-all'],
    ],
  ])('%s', (_state, patch, extra) => {
    expect(availableCommands(facts(patch))).toEqual([...ALWAYS, ...extra]);
  });
});

describe('sections and their order', () => {
  const withFiles = facts({
    openFiles: [
      { id: 'p', name: 'Journal.md' },
      { id: 's', name: 'Zenith.md' },
    ],
    firstRootId: 'root',
    primaryNote: note('Journal.md'),
    anythingToLock: true,
  });

  it('lists everything in its given order for an empty query', () => {
    expect(shown(paletteSections(withFiles, ''))).toEqual([
      ['files', 'file:p', 'file:s'],
      ['commands', ...availableCommands(withFiles).map((c) => `command:${c}`)],
    ]);
  });

  it.each<[string, PaletteFacts, string, unknown[]]>([
    [
      'tgl keeps the three toggles, equal scores in their listed order',
      withFiles,
      'tgl',
      [['commands', 'command:toggle-outline', 'command:toggle-theme', 'command:toggle-todo']],
    ],
    [
      'zen puts Enter Zen Mode first, before a file whose name only contains it',
      withFiles,
      'zen',
      [['commands', 'command:zen-mode'], ['files', 'file:s']],
    ],
    ['a query matching nothing leaves no section', withFiles, 'qqq', []],
  ])('%s', (_name, state, query, expected) => {
    expect(shown(paletteSections(state, query))).toEqual(expected);
  });

  it('ranks Lock File and Lock All Files equally, above Unlock File', () => {
    const state = facts({ primaryNote: note('a.md'), anythingToLock: true });
    expect(shown(paletteSections(state, 'lock'))).toEqual([['commands', 'command:lock-file', 'command:lock-all']]);
    const encrypted = facts({ primaryNote: note('a.md', true), anythingToLock: true });
    expect(shown(paletteSections(encrypted, 'lock'))[0]).toEqual(['commands', 'command:lock-all', 'command:unlock-file']);
  });

  it('keeps line matches in note and line order whatever their scores', () => {
    const lineMatches = [
      { fileId: 'a', fileName: 'a.md', lineNumber: 3, text: 'xxplanxx' },
      { fileId: 'a', fileName: 'a.md', lineNumber: 9, text: 'plan' },
      { fileId: 'b', fileName: 'b.md', lineNumber: 1, text: 'the plan' },
    ];
    const sections = paletteSections(facts({ lineMatches }), 'plan');
    expect(shown(sections)).toEqual([['search', 'line:a:3', 'line:a:9', 'line:b:1']]);
  });
});
