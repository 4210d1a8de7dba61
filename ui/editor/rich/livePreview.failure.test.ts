// @vitest-environment jsdom
import { EditorView } from '@codemirror/view';
import { afterEach, expect, it, vi } from 'vitest';
import { livePreview } from './livePreview';
import { markdownSyntax } from './markdownSyntax';

const failure = vi.hoisted(() => ({ on: false }));

vi.mock('./previewDecorations', async (importOriginal) => {
  const original = await importOriginal<typeof import('./previewDecorations')>();
  return {
    ...original,
    decorateRanges: (...args: Parameters<typeof original.decorateRanges>) => {
      if (failure.on) throw new Error('broken decorations');
      return original.decorateRanges(...args);
    },
  };
});

afterEach(() => {
  failure.on = false;
  vi.restoreAllMocks();
});

it('keeps editing when the decorations cannot be built, and recovers on the next change', () => {
  const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
  failure.on = true;
  const view = new EditorView({
    parent: document.body.appendChild(document.createElement('div')),
    doc: '**bold**\n\n',
    selection: { anchor: 10 },
    extensions: [markdownSyntax(), livePreview],
  });
  const firstLine = () => view.contentDOM.querySelector('.cm-line')!.textContent;
  expect(logged).toHaveBeenCalledWith(
    '[CM6] livePreview: initial decoration build failed',
    expect.any(Error),
  );
  expect(firstLine()).toBe('**bold**');

  view.dispatch({ changes: { from: view.state.doc.length, insert: 'typed' } });
  expect(view.state.doc.toString()).toBe('**bold**\n\ntyped');
  expect(logged).toHaveBeenCalledWith('[CM6] livePreview: decoration build failed', expect.any(Error));
  expect(firstLine()).toBe('**bold**');

  failure.on = false;
  view.dispatch({ changes: { from: view.state.doc.length, insert: '!' } });
  expect(firstLine()).toBe('bold');
  view.destroy();
});
