// What the palette lists for a given state and query: its three sections, the items each
// shows, and their order. Scoring is cmdk's own fuzzy subsequence score; the palette does the
// filtering and ordering itself, so the order is decided here and nowhere else.
import { defaultFilter } from 'cmdk';
import type { LineMatch } from './lineSearch';

export type SectionId = 'files' | 'search' | 'commands';

export type CommandId =
  | 'search-files'
  | 'toggle-outline'
  | 'toggle-theme'
  | 'toggle-todo'
  | 'zen-mode'
  | 'new-canvas'
  | 'lock-file'
  | 'unlock-file'
  | 'lock-all';

export interface OpenFile {
  id: string;
  name: string;
}

/** The workspace and editor facts the palette's items depend on. */
export interface PaletteFacts {
  /** The main pane's note, then the second pane's, each only when id and name are known. */
  openFiles: readonly OpenFile[];
  lineMatches: readonly LineMatch[];
  firstRootId: string | null;
  /** The note in the main pane. */
  primaryNote: { id: string; name: string; encrypted: boolean; unlocked: boolean } | null;
  /** Some note is known to be encrypted, or some encrypted folder is unlocked. */
  anythingToLock: boolean;
}

export type PaletteItem =
  | { kind: 'file'; value: string; searchText: string; file: OpenFile }
  | { kind: 'line'; value: string; searchText: string; match: LineMatch }
  | { kind: 'command'; value: string; searchText: string; command: CommandId };

export interface PaletteSection {
  id: SectionId;
  items: PaletteItem[];
}

const COMMAND_SEARCH_TEXT: Readonly<Record<CommandId, string>> = {
  'search-files': 'search files full text find',
  'toggle-outline': 'toggle outline toc table of contents headings',
  'toggle-theme': 'toggle theme dark light',
  'toggle-todo': 'toggle todo panel',
  'zen-mode': 'zen mode focus',
  'new-canvas': 'new canvas board',
  'lock-file': 'lock file encrypt password',
  'unlock-file': 'unlock file decrypt password',
  'lock-all': 'lock all files encrypt',
};

/** The commands that apply in this state, in the palette's order. */
export function availableCommands(facts: PaletteFacts): CommandId[] {
  const note = facts.primaryNote;
  const shown: Array<[CommandId, boolean]> = [
    ['search-files', true],
    ['toggle-outline', true],
    ['toggle-theme', true],
    ['toggle-todo', true],
    ['zen-mode', true],
    ['new-canvas', facts.firstRootId !== null],
    ['lock-file', note !== null && !note.encrypted && /\.md$/i.test(note.name)],
    ['unlock-file', note !== null && note.encrypted && !note.unlocked],
    ['lock-all', facts.anythingToLock],
  ];
  return shown.filter(([, show]) => show).map(([id]) => id);
}

/** How well `query` matches `text`: 0 hides the item; an empty query matches everything alike. */
export function matchScore(text: string, query: string): number {
  return query === '' ? 1 : defaultFilter(text, query);
}

function allItems(facts: PaletteFacts): PaletteSection[] {
  return [
    {
      id: 'files',
      items: facts.openFiles.map((file) => ({ kind: 'file', value: `file:${file.id}`, searchText: file.name, file })),
    },
    {
      id: 'search',
      items: facts.lineMatches.map((match) => ({
        kind: 'line',
        value: `line:${match.fileId}:${match.lineNumber}`,
        searchText: `content:${match.fileName}:${match.lineNumber}:${match.text}`,
        match,
      })),
    },
    {
      id: 'commands',
      items: availableCommands(facts).map((command) => ({
        kind: 'command',
        value: `command:${command}`,
        searchText: COMMAND_SEARCH_TEXT[command],
        command,
      })),
    },
  ];
}

/**
 * The sections to show, each with its visible items. Items scoring 0 are hidden; within a
 * section the rest go by falling score, and sections by their best item's score (the sorts
 * are stable, so ties keep the listed order). Line matches stay in note and line order: every
 * one contains the query, and the notes' own order reads better than a fuzzy rank.
 */
export function paletteSections(facts: PaletteFacts, query: string): PaletteSection[] {
  const scored = allItems(facts).map((section) => {
    const items = section.items
      .map((item) => ({ item, score: matchScore(item.searchText, query) }))
      .filter(({ score }) => score > 0);
    if (section.id !== 'search') items.sort((a, b) => b.score - a.score);
    const best = items.reduce((max, { score }) => Math.max(max, score), 0);
    return { section: { id: section.id, items: items.map(({ item }) => item) }, best };
  });
  return scored
    .filter(({ section }) => section.items.length > 0)
    .sort((a, b) => b.best - a.best)
    .map(({ section }) => section);
}
