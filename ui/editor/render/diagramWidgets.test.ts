// @vitest-environment jsdom
import { cursorCharLeft, cursorCharRight } from '@codemirror/commands';
import { ensureSyntaxTree } from '@codemirror/language';
import type { Extension } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { preferencesStore } from '../../shell/preferencesStore';
import { livePreview } from '../rich/livePreview';
import { markdownSyntax } from '../rich/markdownSyntax';
import { diagramField } from './diagramField';
import { diagramRenderer, DiagramWidget } from './diagramWidget';
import { diagramWidgets } from './diagramWidgets';
import { DiagramRenderer, type DiagramEngine } from './mermaidEngine';

const LAZY_LOAD_FAILED = 'This part of Mirel could not be downloaded. Check your connection, then reload.';
const NEWER_BROWSER =
  'Diagrams need a newer browser: Safari 17.4 or later, or a current Chrome, Edge or Firefox.';

/**
 * Stands in for Mermaid: draws a box naming its source, and like Mermaid leaves its temporary
 * element "d" + id (holding the SVG with the id) in the page while it works. A source starting
 * with "bad" is refused with `error`.
 */
class FakeEngine implements DiagramEngine {
  readonly rendered: { id: string; text: string }[] = [];
  readonly themes: string[] = [];
  error: unknown = new Error('Parse error on line 1');
  initialize(config: { theme: string }): void {
    this.themes.push(config.theme);
  }
  async render(id: string, text: string): Promise<{ svg: string }> {
    this.rendered.push({ id, text });
    const temporary = document.createElement('div');
    temporary.id = `d${id}`;
    temporary.innerHTML = `<svg id="${id}"></svg>`;
    document.body.appendChild(temporary);
    await Promise.resolve();
    if (text.startsWith('bad')) throw this.error;
    const theme = this.themes[this.themes.length - 1];
    return {
      svg: `<svg id="${id}" viewBox="0 0 100 50" data-theme="${theme}"><script>alert(1)</script><text onclick="alert(2)">${text}</text></svg>`,
    };
  }
}

const views: EditorView[] = [];

beforeEach(() => {
  preferencesStore.getState().setTheme('light');
});

afterEach(() => {
  while (views.length) views.pop()!.destroy();
  document.body.replaceChildren();
  vi.restoreAllMocks();
});

function viewOf(doc: string, renderer: DiagramRenderer, extensions: Extension = []): EditorView {
  const parent = document.createElement('div');
  document.body.appendChild(parent);
  const view = new EditorView({
    parent,
    doc,
    extensions: [markdownSyntax(), diagramWidgets, diagramRenderer.of(renderer), extensions],
  });
  ensureSyntaxTree(view.state, view.state.doc.length, 5000);
  view.dispatch({});
  views.push(view);
  return view;
}

function rendererWith(engine: DiagramEngine, options: { load?: () => Promise<DiagramEngine>; reload?: () => void } = {}) {
  return new DiagramRenderer({
    load: options.load ?? (async () => engine),
    runtimeSupported: () => true,
    reload: options.reload,
  });
}

/** The diagram widgets of the field, as their source and position. */
function widgets(view: EditorView): { source: string; pos: number }[] {
  const found: { source: string; pos: number }[] = [];
  view.state.field(diagramField).decorations.between(0, view.state.doc.length, (_from, _to, deco) => {
    const widget = deco.spec.widget;
    if (widget instanceof DiagramWidget) found.push({ source: widget.source, pos: widget.pos });
  });
  return found;
}

const drawnWidgets = (view: EditorView) => Array.from(view.dom.querySelectorAll<HTMLElement>('.cm-lp-mermaid-widget'));

function mouseDown(target: Element): MouseEvent {
  const event = new MouseEvent('mousedown', { button: 0, bubbles: true, cancelable: true });
  target.dispatchEvent(event);
  return event;
}

function button(scope: ParentNode, label: string): HTMLButtonElement {
  const found = Array.from(scope.querySelectorAll<HTMLButtonElement>('button')).find((b) => b.textContent === label);
  if (!found) throw new Error(`no button "${label}"`);
  return found;
}

describe('diagram blocks', () => {
  it.each([
    ['a "mermaid" block', '```mermaid\ngraph TD\n  A-->B\n```\n', [{ source: 'graph TD\n  A-->B', pos: 0 }]],
    ['capitals and a trailing space', 'Intro\n\n```MERMAID \ngraph LR\n```\n', [{ source: 'graph LR', pos: 7 }]],
    ['a tilde fence', '~~~Mermaid\npie\n~~~\n', [{ source: 'pie', pos: 0 }]],
    ['"mermaid-js" is ordinary code', '```mermaid-js\ngraph TD\n```\n', []],
    ['a second word makes it ordinary code', '```mermaid extra\ngraph TD\n```\n', []],
    ['inline code is not a block', 'Use `mermaid` or ```mermaid``` inline.\n', []],
    ['inside a quote, its marks left out', '> ```mermaid\n> graph TD\n>   A-->B\n> ```\n', [{ source: 'graph TD\n  A-->B', pos: 2 }]],
    [
      'inside a list item, its indentation left out',
      '- item\n  ```mermaid\n  graph TD\n    A-->B\n  ```\n',
      [{ source: 'graph TD\n  A-->B', pos: 9 }],
    ],
    ['an empty block', '```mermaid\n```\n', [{ source: '', pos: 0 }]],
    ['blank lines around the code trimmed', '```mermaid\n\n  graph TD\n\n```', [{ source: 'graph TD', pos: 0 }]],
    ['an unclosed fence runs to the end', 'x\n\n```mermaid\npie\n', [{ source: 'pie', pos: 3 }]],
  ])('%s', (_name, doc, expected) => {
    const view = viewOf(doc, rendererWith(new FakeEngine()));
    expect(widgets(view)).toEqual(expected);
    expect(drawnWidgets(view)).toHaveLength(expected.length);
  });

  it('keeps the caret out of a diagram: the block is one atomic range', () => {
    const view = viewOf('a\n```mermaid\npie\n```\nb', rendererWith(new FakeEngine()));
    const end = 'a\n```mermaid\npie\n```'.length;
    view.dispatch({ selection: { anchor: 2 } });
    expect(cursorCharRight(view)).toBe(true);
    expect(view.state.selection.main.head).toBe(end);
    expect(cursorCharLeft(view)).toBe(true);
    expect(view.state.selection.main.head).toBe(2);
  });
});

describe('Edit and View', () => {
  const doc = '```mermaid\ngraph A\n```\n\ntext\n\n```mermaid\ngraph B\n```\n';

  it('"Edit" shows the source with a "View" button; typing and "View" draw the new source', async () => {
    const engine = new FakeEngine();
    const view = viewOf(doc, rendererWith(engine));
    await vi.waitFor(() => expect(engine.rendered).toHaveLength(2));
    const second = drawnWidgets(view)[1];

    const edit = mouseDown(button(second, 'Edit'));
    expect(edit.defaultPrevented).toBe(true);
    expect(widgets(view).map((w) => w.source)).toEqual(['graph A']);
    expect(view.contentDOM.textContent).toContain('```mermaid');
    expect(view.contentDOM.textContent).toContain('graph B');
    const toggle = view.dom.querySelector('.cm-lp-mermaid-edit-toggle-container .cm-lp-mermaid-toggle');
    expect(toggle?.textContent).toBe('View');

    // Typing in the source draws nothing.
    const at = view.state.doc.toString().indexOf('graph B') + 'graph B'.length;
    view.dispatch({ changes: { from: at, insert: '-->C' } });
    expect(engine.rendered).toHaveLength(2);

    mouseDown(view.dom.querySelector('.cm-lp-mermaid-edit-toggle-container .cm-lp-mermaid-toggle')!);
    expect(widgets(view).map((w) => w.source)).toEqual(['graph A', 'graph B-->C']);
    await vi.waitFor(() => expect(drawnWidgets(view)[1].querySelector('svg text')?.textContent).toBe('graph B-->C'));
  });

  it('shows the source as plain text with its fences, without the code-block look, whatever the case of "mermaid"', () => {
    const view = viewOf('```MERMAID \ngraph A\n```\n\n```js\nx\n```\n\nend', rendererWith(new FakeEngine()), livePreview);
    view.dispatch({ selection: { anchor: view.state.doc.length } });
    mouseDown(button(drawnWidgets(view)[0], 'Edit'));
    const lines = Array.from(view.contentDOM.querySelectorAll('.cm-line'));
    const styled = lines.filter((line) => line.classList.contains('cm-lp-code-block-line')).map((line) => line.textContent);
    // Only the ordinary code block has the look (its fences hidden away from the caret).
    expect(styled).toEqual(['', 'x', '']);
    expect(lines.slice(0, 3).map((line) => line.textContent)).toEqual(['View```MERMAID ', 'graph A', '```']);
    expect(view.dom.querySelectorAll('.cm-code-block-copy-btn')).toHaveLength(1);
  });

  it('follows a block shown as source through edits above it, and forgets it when its fence is deleted', () => {
    const view = viewOf(doc, rendererWith(new FakeEngine()));
    mouseDown(button(drawnWidgets(view)[1], 'Edit'));
    const start = view.state.doc.toString().lastIndexOf('```mermaid');

    view.dispatch({ changes: { from: 0, insert: '# Title\n\n' } });
    expect(widgets(view)).toEqual([{ source: 'graph A', pos: 9 }]);
    expect(view.state.field(diagramField).sourceShown).toEqual([start + 9]);

    // Deleting the block's opening line and putting the same text back draws it again.
    const line = view.state.doc.lineAt(start + 9);
    view.dispatch({ changes: { from: line.from, to: line.to + 1 } });
    view.dispatch({ changes: { from: line.from, insert: '```mermaid\n' } });
    expect(view.state.field(diagramField).sourceShown).toEqual([]);
    expect(widgets(view).map((w) => w.source)).toEqual(['graph A', 'graph B']);
  });
});

describe('redrawing', () => {
  it('leaves diagrams alone on caret moves and edits below them; a diagram moved by an edit keeps its drawing', async () => {
    const engine = new FakeEngine();
    const view = viewOf('intro\n\n```mermaid\ngraph A\n```\n\nbelow\n', rendererWith(engine));
    await vi.waitFor(() => expect(drawnWidgets(view)[0].querySelector('.cm-lp-mermaid-svg svg')).not.toBeNull());
    const drawn = drawnWidgets(view)[0];
    const drawing = drawn.querySelector('.cm-lp-mermaid-svg svg');

    view.dispatch({ selection: { anchor: view.state.doc.length } });
    view.dispatch({ changes: { from: view.state.doc.length, insert: 'more text' } });
    expect(drawnWidgets(view)[0]).toBe(drawn);

    view.dispatch({ changes: { from: 0, insert: 'an ' } });
    expect(widgets(view)).toEqual([{ source: 'graph A', pos: 10 }]);
    expect(drawnWidgets(view)[0].querySelector('.cm-lp-mermaid-svg svg')).toBe(drawing);
    expect(engine.rendered).toHaveLength(1);
    // Its "Edit" acts on the block where it is now.
    mouseDown(button(drawnWidgets(view)[0], 'Edit'));
    expect(view.state.field(diagramField).sourceShown).toEqual([10]);
    expect(widgets(view)).toEqual([]);
  });

  it('puts a drawing back from memory when its block is drawn again', async () => {
    const engine = new FakeEngine();
    const view = viewOf('```mermaid\ngraph A\n```\n', rendererWith(engine));
    await vi.waitFor(() => expect(view.dom.querySelector('.cm-lp-mermaid-svg svg')).not.toBeNull());
    mouseDown(button(drawnWidgets(view)[0], 'Edit'));
    mouseDown(view.dom.querySelector('.cm-lp-mermaid-edit-toggle-container .cm-lp-mermaid-toggle')!);
    expect(view.dom.querySelector('.cm-lp-mermaid-svg svg text')?.textContent).toBe('graph A');
    expect(engine.rendered).toHaveLength(1);
  });

  it('draws every diagram again when the theme preference turns dark, initialising the engine only on a change', async () => {
    const engine = new FakeEngine();
    const view = viewOf('```mermaid\ngraph A\n```\n\n```mermaid\ngraph B\n```\n', rendererWith(engine));
    await vi.waitFor(() => expect(view.dom.querySelectorAll('svg[data-theme="default"]')).toHaveLength(2));
    expect(engine.themes).toEqual(['default']);

    preferencesStore.getState().setTheme('dark');
    await vi.waitFor(() => expect(view.dom.querySelectorAll('svg[data-theme="dark"]')).toHaveLength(2));
    expect(engine.themes).toEqual(['default', 'dark']);

    // The same theme again is no change: nothing is drawn anew.
    preferencesStore.getState().setTheme('dark');
    preferencesStore.getState().setTheme('system');
    expect(engine.rendered).toHaveLength(4);
  });
});

describe('diagram widget', () => {
  it('draws sanitised SVG under a fresh "mermaid-" id and leaves no temporary element behind', async () => {
    const engine = new FakeEngine();
    const view = viewOf('```mermaid\ngraph A\n```\n', rendererWith(engine));
    const area = view.dom.querySelector('.cm-lp-mermaid-svg')!;
    expect(area.textContent).toBe('Rendering diagram...');
    await vi.waitFor(() => expect(area.querySelector('svg')).not.toBeNull());
    expect(engine.rendered[0].id).toMatch(/^mermaid-[0-9a-z]{7}$/);
    expect(area.querySelector('script')).toBeNull();
    expect(area.querySelector('[onclick]')).toBeNull();
    expect(document.getElementById(`d${engine.rendered[0].id}`)).toBeNull();
    expect(engine.themes).toEqual(['default']);
  });

  it.each([
    ["the engine's message", new Error('Parse error on line 2:\nExpecting NODE'), 'Parse error on line 2:\nExpecting NODE'],
    ['"Unknown error" without one', { reason: 'none' }, 'Unknown error'],
  ])('shows a refused source as "Syntax error in diagram" with %s, buttons kept in sight', async (_name, error, message) => {
    const engine = new FakeEngine();
    engine.error = error;
    const view = viewOf('```mermaid\nbad graph\n```\n', rendererWith(engine));
    const widget = drawnWidgets(view)[0];
    await vi.waitFor(() => expect(widget.classList.contains('cm-lp-mermaid-error')).toBe(true));
    expect(widget.querySelector('.cm-lp-mermaid-error-title')?.textContent).toBe('Syntax error in diagram');
    expect(widget.querySelector('pre.cm-lp-mermaid-error-message')?.textContent).toBe(message);
    const { id } = engine.rendered[0];
    expect(document.getElementById(id)).toBeNull();
    expect(document.getElementById(`d${id}`)).toBeNull();
    // Edit still works, so the source can be mended.
    mouseDown(button(widget, 'Edit'));
    expect(widgets(view)).toEqual([]);
  });

  it('shows "Empty diagram" for an empty block without loading the engine', () => {
    const load = vi.fn(async () => new FakeEngine());
    const view = viewOf('```mermaid\n\n```\n', rendererWith(new FakeEngine(), { load }));
    expect(view.dom.querySelector('.cm-lp-mermaid-svg')?.textContent).toBe('Empty diagram');
    expect(load).not.toHaveBeenCalled();
  });

  it('asks for a newer browser when the runtime lacks what the engine needs, without loading it', async () => {
    const load = vi.fn(async () => new FakeEngine());
    const renderer = new DiagramRenderer({ load, runtimeSupported: () => false });
    const view = viewOf('```mermaid\ngraph A\n```\n', renderer);
    await vi.waitFor(() => expect(view.dom.querySelector('.cm-lp-mermaid-svg')?.textContent).toBe(NEWER_BROWSER));
    expect(load).not.toHaveBeenCalled();
  });

  it('offers "Reload" when the engine cannot be downloaded, and the next diagram tries the download again', async () => {
    const engine = new FakeEngine();
    const failure = new TypeError('Failed to fetch dynamically imported module: /assets/mermaid.core.js');
    const load = vi.fn<() => Promise<DiagramEngine>>().mockRejectedValueOnce(failure).mockResolvedValue(engine);
    const reload = vi.fn();
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    const renderer = rendererWith(engine, { load, reload });

    const first = viewOf('```mermaid\ngraph A\n```\n', renderer);
    const area = first.dom.querySelector('.cm-lp-mermaid-svg')!;
    await vi.waitFor(() => expect(area.textContent).toContain(LAZY_LOAD_FAILED));
    expect(logged).toHaveBeenCalledWith('[mermaid] failed to load:', failure);
    button(area, 'Reload').click();
    expect(reload).toHaveBeenCalledTimes(1);

    const second = viewOf('```mermaid\ngraph B\n```\n', renderer);
    await vi.waitFor(() => expect(second.dom.querySelector('.cm-lp-mermaid-svg svg text')?.textContent).toBe('graph B'));
    expect(load).toHaveBeenCalledTimes(2);
  });

  it('skips drawing a diagram the editor dropped before its turn came', async () => {
    const engine = new FakeEngine();
    const view = viewOf('```mermaid\ngraph A\n```\n', rendererWith(engine));
    view.dispatch({ changes: { from: 0, insert: 'x\n\n' } });
    view.dispatch({ changes: { from: 0, insert: 'y' } });
    await vi.waitFor(() => expect(view.dom.querySelector('.cm-lp-mermaid-svg svg')).not.toBeNull());
    expect(engine.rendered.map((r) => r.text)).toEqual(['graph A']);
  });
});
