// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { eventBus, type EventPayloads } from '../../shell/eventBus';
import { messages } from '../../shell/messages';
import { preferencesStore } from '../../shell/preferencesStore';
import { outlineEnds, outlineFollows, outlineHidesBody, outlineTakesBody, outlineTakesCaret } from './outlineFeed';
import OutlinePanel from './OutlinePanel';
import { INITIAL_OUTLINE_STATE, outlineStore } from './outlineStore';

const initialPreferences = preferencesStore.getState();

const NOTE = ['Intro line', '', '# Plan', 'text', '## Budget **2026**', '', '```', '# not a heading', '```', '### Later'].join('\n');

let jumps: Array<EventPayloads['scroll-to-line']>;
let stopListening: () => void;

beforeEach(() => {
  preferencesStore.setState({ ...initialPreferences, tocPanelOpen: true }, true);
  outlineStore.setState(INITIAL_OUTLINE_STATE);
  jumps = [];
  stopListening = eventBus.on('scroll-to-line', (payload) => jumps.push(payload));
});

afterEach(() => {
  stopListening();
  cleanup();
});

const rows = () => within(screen.getByRole('navigation', { name: 'Document outline' })).getAllByRole('button');
const activeRows = () => rows().filter((row) => row.getAttribute('aria-current') === 'location').map((row) => row.textContent);

describe('the outline feed', () => {
  it('lists the primary note and ignores words from a note that is no longer primary', () => {
    outlineFollows('a');
    outlineTakesBody('a', NOTE, 0);
    expect(outlineStore.getState().headings.map((h) => [h.level, h.text, h.lineNumber])).toEqual([
      [1, 'Plan', 3],
      [2, 'Budget 2026', 5],
      [3, 'Later', 10],
    ]);

    outlineFollows('b');
    expect(outlineStore.getState()).toMatchObject({ activeFileId: 'b', headings: [], activeLine: 1 });
    // The previous note's debounced body and caret arrive late.
    outlineTakesBody('a', NOTE, 0);
    outlineTakesCaret('a', 9);
    expect(outlineStore.getState()).toMatchObject({ activeFileId: 'b', headings: [], activeLine: 1 });

    outlineTakesBody('b', '# B', 0);
    outlineHidesBody('b');
    expect(outlineStore.getState().headings).toEqual([]);
  });

  it('keeps the same list when a pause in typing changed no heading', () => {
    outlineFollows('a');
    outlineTakesBody('a', NOTE, 0);
    const before = outlineStore.getState().headings;
    outlineTakesBody('a', NOTE.replace('text', 'more text'), 0);
    expect(outlineStore.getState().headings).toBe(before);

    // A heading added at the end: the others stay the very same entries, so their rows are not redrawn.
    outlineTakesBody('a', `${NOTE}\n# Added`, 0);
    const after = outlineStore.getState().headings;
    expect(after.map((h) => h.text)).toEqual(['Plan', 'Budget 2026', 'Later', 'Added']);
    expect(after.slice(0, 3).every((h, i) => h === before[i])).toBe(true);
  });

  it('ends empty when the editor pane goes', () => {
    outlineFollows('a');
    outlineTakesBody('a', NOTE, 3);
    outlineEnds();
    expect(outlineStore.getState()).toMatchObject(INITIAL_OUTLINE_STATE);
  });
});

describe('OutlinePanel', () => {
  it('shows the empty state without headings, and closes through its button', () => {
    render(<OutlinePanel />);
    expect(screen.getByText(messages.TOC_PANEL_TITLE)).toBeTruthy();
    expect(screen.getByText(messages.TOC_EMPTY_TITLE)).toBeTruthy();
    expect(screen.getByText(messages.TOC_EMPTY_SUBTITLE)).toBeTruthy();
    expect(screen.queryByRole('navigation')).toBeNull();

    fireEvent.click(screen.getByRole('button', { name: 'Close outline' }));
    expect(preferencesStore.getState().tocPanelOpen).toBe(false);
  });

  it('lists the headings with their level and line, and follows the caret', () => {
    outlineFollows('a');
    outlineTakesBody('a', NOTE, 0);
    render(<OutlinePanel />);
    expect(rows().map((row) => [row.textContent, row.dataset.level, row.title])).toEqual([
      ['Plan', '1', 'Line 3: Plan'],
      ['Budget 2026', '2', 'Line 5: Budget 2026'],
      ['Later', '3', 'Line 10: Later'],
    ]);

    // The pane starts at line 1, above the first heading: nothing is marked.
    expect(activeRows()).toEqual([]);
    for (const [line, marked] of [[5, 'Budget 2026'], [8, 'Budget 2026'], [3, 'Plan'], [10, 'Later']] as const) {
      act(() => outlineTakesCaret('a', line));
      expect(activeRows()).toEqual([marked]);
    }
    act(() => outlineTakesCaret('a', 2));
    expect(activeRows()).toEqual([]);

    // Typing a new heading: the list grows after the pause.
    act(() => outlineTakesBody('a', `${NOTE}\n## Added`, 0));
    expect(rows().map((row) => row.textContent)).toEqual(['Plan', 'Budget 2026', 'Later', 'Added']);
  });

  it('asks the editor for the heading line of the whole file, front matter included', () => {
    outlineFollows('a');
    outlineTakesBody('a', NOTE, 0);
    render(<OutlinePanel />);
    fireEvent.click(screen.getByRole('button', { name: 'Budget 2026' }));
    expect(jumps).toEqual([{ fileId: 'a', lineNumber: 5 }]);

    // The same body under three lines of front matter: the body still numbers from 1.
    act(() => outlineTakesBody('a', NOTE, 3));
    expect(screen.getByRole('button', { name: 'Later' }).title).toBe('Line 10: Later');
    fireEvent.click(screen.getByRole('button', { name: 'Later' }));
    expect(jumps.at(-1)).toEqual({ fileId: 'a', lineNumber: 13 });
  });

  it('asks for nothing while it belongs to no note', () => {
    outlineStore.setState({ headings: [{ level: 1, text: 'Orphan', lineNumber: 1 }], activeFileId: null });
    render(<OutlinePanel />);
    fireEvent.click(screen.getByRole('button', { name: 'Orphan' }));
    expect(jumps).toEqual([]);
  });
});
