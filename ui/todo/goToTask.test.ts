// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { editorStore, INITIAL_EDITOR_STATE } from '../editor/editorStore';
import { eventBus } from '../shell/eventBus';
import { takePendingScroll } from '../shell/pendingScroll';
import { preferencesStore } from '../shell/preferencesStore';
import { goToTask } from './goToTask';
import { parseTodos } from './todoParser';

const AGENTS = {
  phone: 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_5 like Mac OS X) AppleWebKit/605.1.15',
  desktop: 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36',
};

const initialPreferences = preferencesStore.getState();
const [task] = parseTodos('# Plan\n\n- [ ] Buy milk\n', '/n/Plan.md', 'Plan.md', 'n');

function screenOf(width: number, agent: keyof typeof AGENTS, host: boolean) {
  vi.stubGlobal('matchMedia', (query: string) => ({ matches: query === '(max-width: 768px)' && width <= 768 }));
  vi.stubGlobal('navigator', { userAgent: AGENTS[agent] });
  vi.stubGlobal('__mirelHost', host ? { invoke: vi.fn() } : undefined);
}

beforeEach(() => {
  preferencesStore.setState({ ...initialPreferences, mobileActiveTab: 'files' }, true);
  editorStore.setState({ ...INITIAL_EDITOR_STATE });
});

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('going to a task', () => {
  it.each([
    // width, agent, host, the editor brought forward
    [390, 'desktop', false, true],
    [768, 'desktop', true, true],
    [769, 'desktop', true, false],
    [1280, 'desktop', false, false],
    // A tablet under the host uses the mobile layout at any width.
    [1024, 'phone', true, true],
    // The same agent in a plain browser is an ordinary wide window.
    [1024, 'phone', false, false],
  ] as const)('%i px, %s agent, host %s: editor brought forward %s', (width, agent, host, forward) => {
    screenOf(width, agent, host);
    const events: unknown[] = [];
    const off = eventBus.on('scroll-to-line', (payload) => events.push(payload));
    goToTask(task!);
    off();
    expect(editorStore.getState().primaryFileId).toBe('/n/Plan.md');
    expect(events).toEqual([{ fileId: '/n/Plan.md', lineNumber: 3 }]);
    expect(preferencesStore.getState().mobileActiveTab).toBe(forward ? 'editor' : 'files');
    expect(takePendingScroll('/n/Plan.md')).toBe(3);
  });
});
