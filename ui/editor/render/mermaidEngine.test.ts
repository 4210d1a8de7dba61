// @vitest-environment jsdom
import { describe, expect, it, vi } from 'vitest';
import { DiagramRenderer, newDiagramId, type DiagramEngine } from './mermaidEngine';

/** Draws `<svg>` holding the source, padded to `size` characters when asked. */
function engine(size = 0): DiagramEngine & { render: ReturnType<typeof vi.fn> } {
  return {
    initialize: vi.fn(),
    render: vi.fn(async (id: string, text: string) => ({ svg: `<svg id="${id}"><text>${text}</text><desc>${'x'.repeat(size)}</desc></svg>` })),
  };
}

const rendererOf = (drawer: DiagramEngine, load = vi.fn(async () => drawer)) =>
  new DiagramRenderer({ load, runtimeSupported: () => true });

describe('the diagram renderer', () => {
  it('downloads the engine once for diagrams asked for together, and draws them one after another', async () => {
    const drawer = engine();
    let running = 0;
    let overlapped = false;
    drawer.render.mockImplementation(async (id: string, text: string) => {
      overlapped ||= running > 0;
      running++;
      await new Promise((resolve) => setTimeout(resolve, 5));
      running--;
      return { svg: `<svg id="${id}"><text>${text}</text></svg>` };
    });
    const load = vi.fn(async () => drawer);
    const renderer = rendererOf(drawer, load);
    const outcomes = await Promise.all(['a', 'b', 'c'].map((source) => renderer.render(source, 'default')));
    expect(outcomes.map((o) => o?.kind)).toEqual(['drawn', 'drawn', 'drawn']);
    expect(load).toHaveBeenCalledTimes(1);
    expect(overlapped).toBe(false);
  });

  it('gives every drawing its own "mermaid-" id of 7 base-36 characters', () => {
    const ids = new Set(Array.from({ length: 200 }, newDiagramId));
    expect(ids.size).toBe(200);
    for (const id of ids) expect(id).toMatch(/^mermaid-[0-9a-z]{7}$/);
  });

  it('remembers drawings per theme and source, letting the oldest go past 64 or past its text budget', async () => {
    const renderer = rendererOf(engine());
    for (let i = 0; i < 65; i++) await renderer.render(`graph ${i}`, 'default');
    expect(renderer.known('graph 0', 'default')).toBeUndefined();
    expect(renderer.known('graph 1', 'default')?.kind).toBe('drawn');
    expect(renderer.known('graph 1', 'dark')).toBeUndefined();

    const big = rendererOf(engine(1_500_000));
    for (const source of ['one', 'two', 'three']) await big.render(source, 'default');
    // Asking for "two" makes it the most recent; the next big drawing lets "three" go.
    expect(big.known('one', 'default')).toBeUndefined();
    expect(big.known('two', 'default')?.kind).toBe('drawn');
    await big.render('four', 'default');
    expect(big.known('three', 'default')).toBeUndefined();
    expect(big.known('two', 'default')?.kind).toBe('drawn');
  });

  it('takes a failed download of one kind of diagram for a failed download, not a syntax error, and does not remember it', async () => {
    const drawer = engine();
    const failure = new TypeError('Failed to fetch dynamically imported module: /assets/flowDiagram.js');
    drawer.render.mockRejectedValueOnce(failure);
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const renderer = rendererOf(drawer);
    expect(await renderer.render('graph TD', 'default')).toEqual({ kind: 'unloadable' });
    expect(renderer.known('graph TD', 'default')).toBeUndefined();
    expect((await renderer.render('graph TD', 'default'))?.kind).toBe('drawn');
  });
});
