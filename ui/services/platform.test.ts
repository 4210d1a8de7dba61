import { afterEach, describe, expect, it, vi } from 'vitest';
import { isHostPresent, isMobileHost, isWindowsHost, platformKind } from './platform';

const AGENTS = {
  mac: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5) AppleWebKit/605.1.15 (KHTML, like Gecko)',
  windows: 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Edg/126.0',
  windowsUpper: 'MOZILLA/5.0 (WINDOWS NT 10.0)',
  android: 'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko)',
  androidLower: 'mozilla/5.0 (linux; android 13)',
  iphone: 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_5 like Mac OS X) AppleWebKit/605.1.15',
  ipad: 'Mozilla/5.0 (iPad; CPU OS 17_5 like Mac OS X) AppleWebKit/605.1.15',
  linux: 'Mozilla/5.0 (X11; Linux x86_64) Gecko/20100101 Firefox/127.0',
} as const;

function setPage(agent: string, host: boolean) {
  vi.stubGlobal('navigator', { userAgent: agent });
  vi.stubGlobal('__mirelHost', host ? { invoke: vi.fn() } : undefined);
}

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('platform tests', () => {
  it.each([
    // agent, host present, mobile, kind, windows
    ['mac', true, false, 'desktop', false],
    ['windows', true, false, 'desktop', true],
    ['windowsUpper', true, false, 'desktop', true],
    ['android', true, true, 'mobile', false],
    ['androidLower', true, true, 'mobile', false],
    ['iphone', true, true, 'mobile', false],
    ['ipad', true, true, 'mobile', false],
    ['linux', true, false, 'desktop', false],
    ['mac', false, false, 'web', false],
    ['windows', false, false, 'web', false],
    ['android', false, false, 'web', false],
    ['iphone', false, false, 'web', false],
    ['ipad', false, false, 'web', false],
  ] as const)('%s with host %s: mobile %s, kind %s, windows %s', (agent, host, mobile, kind, windows) => {
    setPage(AGENTS[agent], host);
    expect(isHostPresent()).toBe(host);
    expect(isMobileHost()).toBe(mobile);
    expect(platformKind()).toBe(kind);
    expect(isWindowsHost()).toBe(windows);
  });

  it('reads the page at call time, not at import', () => {
    setPage(AGENTS.mac, false);
    expect(platformKind()).toBe('web');
    setPage(AGENTS.iphone, true);
    expect(platformKind()).toBe('mobile');
  });
});
