// @vitest-environment jsdom
import { act, cleanup, render, screen } from '@testing-library/react';
import { Suspense } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { preloadable } from './preloadable';

const Panel = ({ text }: { text: string }) => <p>{text}</p>;

afterEach(cleanup);

describe('a preloadable component', () => {
  it('fetches its code once, however often it is asked for, and then draws without suspending', async () => {
    const fetchCode = vi.fn(async () => Panel);
    const panel = preloadable(fetchCode);
    await Promise.all([panel.load(), panel.load()]);
    const Component = panel.component();
    expect(Component).toBe(Panel);
    render(
      <Suspense fallback={<p>waiting</p>}>
        <Component text="drawn" />
      </Suspense>,
    );
    expect(screen.getByText('drawn')).toBeTruthy();
    expect(fetchCode).toHaveBeenCalledTimes(1);
  });

  it('rendered before its code is here, waits for it and then draws it', async () => {
    let arrive!: (component: typeof Panel) => void;
    const panel = preloadable(() => new Promise<typeof Panel>((resolve) => (arrive = resolve)));
    const Component = panel.component();
    expect(Component).not.toBe(Panel);
    render(
      <Suspense fallback={<p>waiting</p>}>
        <Component text="drawn" />
      </Suspense>,
    );
    expect(screen.getByText('waiting')).toBeTruthy();
    await act(async () => arrive(Panel));
    expect(await screen.findByText('drawn')).toBeTruthy();
    expect(panel.component()).toBe(Panel);
  });

  it('fetches again after a failed download', async () => {
    const fetchCode = vi
      .fn<() => Promise<typeof Panel>>()
      .mockRejectedValueOnce(new Error('Failed to fetch dynamically imported module'))
      .mockResolvedValue(Panel);
    const panel = preloadable(fetchCode);
    await expect(panel.load()).rejects.toThrow('dynamically imported module');
    await expect(panel.load()).resolves.toEqual({ default: Panel });
    expect(fetchCode).toHaveBeenCalledTimes(2);
  });
});
