// The progress of a folder operation as the dialog sees it: a burst of reports between two
// frames is drawn once, with the latest; nothing is drawn after the operation has stopped.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { INITIAL_PROGRESS, type ProgressReport } from '../locking/ProgressDialog';
import { createProgressFeed } from './useEntryLocking';

const report = (current: number): ProgressReport => ({ folderName: 'Vault', total: 200, current, currentFile: `note ${current}.md`, phase: 'encrypting' });

afterEach(() => vi.useRealTimers());

describe('progress feed', () => {
  it('shows the initial report, then the latest of a burst, once a frame', () => {
    vi.useFakeTimers();
    const feed = createProgressFeed(INITIAL_PROGRESS('Vault'));
    const listener = vi.fn();
    feed.subscribe(listener);
    expect(feed.shown()).toEqual(INITIAL_PROGRESS('Vault'));
    for (let n = 1; n <= 50; n++) feed.report(report(n));
    expect(feed.shown().current).toBe(0);
    vi.advanceTimersToNextFrame();
    expect(listener).toHaveBeenCalledTimes(1);
    expect(feed.shown()).toEqual(report(50));
    feed.report({ ...report(50), phase: 'rolling-back' });
    vi.advanceTimersToNextFrame();
    expect(listener).toHaveBeenCalledTimes(2);
    expect(feed.shown().phase).toBe('rolling-back');
  });

  it('draws nothing after it stopped or for a listener that left', () => {
    vi.useFakeTimers();
    const feed = createProgressFeed(INITIAL_PROGRESS('Vault'));
    const stayed = vi.fn();
    const left = vi.fn();
    feed.subscribe(stayed);
    feed.subscribe(left)();
    feed.report(report(1));
    vi.advanceTimersToNextFrame();
    expect(stayed).toHaveBeenCalledTimes(1);
    expect(left).not.toHaveBeenCalled();
    feed.report(report(2));
    feed.stop();
    vi.advanceTimersToNextFrame();
    expect(stayed).toHaveBeenCalledTimes(1);
    expect(feed.shown()).toEqual(report(1));
  });
});
