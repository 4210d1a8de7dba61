// @vitest-environment jsdom
import { syntaxTree } from '@codemirror/language';
import { EditorView } from '@codemirror/view';
import { afterEach, expect, it, vi } from 'vitest';
import { livePreview } from './livePreview';
import { markdownSyntax } from './markdownSyntax';
import { PARSE_AHEAD_HIGH, PARSE_AHEAD_LOW } from './parseAhead';

afterEach(() => {
  vi.useRealTimers();
  document.body.replaceChildren();
});

it('parses past the viewport in idle time, so text scrolled to is drawn decorated at once', () => {
  // Here the parser's own worker waits 500 ms for idle time; only the parse-ahead runs sooner.
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  const doc = Array.from({ length: 4000 }, (_, i) => `line ${i} with **bold** text`).join('\n\n');
  const view = new EditorView({
    parent: document.body.appendChild(document.createElement('div')),
    doc,
    extensions: [markdownSyntax(), livePreview],
  });
  const { to } = view.viewport;
  expect(syntaxTree(view.state).length).toBeLessThan(to + PARSE_AHEAD_LOW);

  vi.advanceTimersByTime(100);
  expect(syntaxTree(view.state).length).toBeGreaterThanOrEqual(to + PARSE_AHEAD_HIGH);

  let target = view.state.doc.lineAt(to + PARSE_AHEAD_LOW);
  if (!target.text) target = view.state.doc.line(target.number + 1);
  view.dispatch({ effects: EditorView.scrollIntoView(target.from, { y: 'start' }) });
  const drawn = [...view.contentDOM.querySelectorAll('.cm-line')].map((line) => line.textContent);
  expect(drawn).toContain(`line ${(target.number - 1) / 2} with bold text`);
  view.destroy();
});
