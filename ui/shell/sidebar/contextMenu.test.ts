import { describe, expect, it } from 'vitest';
import type { SourceKind } from '../../services/fileService';
import type { PlatformKind } from '../../services/platform';
import { contextMenuItems, placeMenu, type DesktopSystem } from './contextMenu';

const labels = (type: 'file' | 'folder', source: SourceKind, platform: PlatformKind, system: DesktopSystem = 'mac') =>
  contextMenuItems({ type, source, scanned: false }, { platform, system }).map((item) => item.label);

describe('context menu items', () => {
  it('offers a folder New File, New Folder, Rename, File Info, the location item, Lock Folder and Delete, in order', () => {
    expect(labels('folder', 'local', 'desktop')).toEqual([
      'New File',
      'New Folder',
      'Rename',
      'File Info',
      'Reveal in Finder',
      'Scan for Tasks',
      'Lock Folder',
      'Delete',
    ]);
  });

  it('offers a file Rename, Duplicate, File Info, the location item and Delete, in order', () => {
    expect(labels('file', 'local', 'desktop')).toEqual(['Rename', 'Duplicate', 'File Info', 'Reveal in Finder', 'Scan for Tasks', 'Delete']);
  });

  it.each([
    ['mac', 'Reveal in Finder'],
    ['linux', 'Show in Files'],
    ['windows', 'Show in Explorer'],
  ] as const)('names the file manager of %s "%s"', (system, label) => {
    const items = contextMenuItems({ type: 'file', source: 'local', scanned: false }, { platform: 'desktop', system });
    expect(items.find((item) => item.action === 'reveal')?.label).toBe(label);
  });

  it.each([
    ['local', 'web'],
    ['local', 'mobile'],
    ['google-drive', 'desktop'],
    ['onedrive', 'desktop'],
  ] as const)('has no reveal item for a %s root on %s', (source, platform) => {
    for (const type of ['file', 'folder'] as const) {
      const actions = contextMenuItems({ type, source, scanned: false }, { platform, system: 'mac' }).map((item) => item.action);
      expect(actions).not.toContain('reveal');
      expect(actions.at(-1)).toBe('delete');
    }
  });

  it.each(['file', 'folder'] as const)('offers a %s "Scan for Tasks" until it is scanned, then "✓ Scanned", disabled', (type) => {
    const scanItem = (scanned: boolean) =>
      contextMenuItems({ type, source: 'google-drive', scanned }, { platform: 'web', system: 'linux' }).find(
        (item) => item.action === 'scan',
      );
    expect(scanItem(false)).toMatchObject({ label: 'Scan for Tasks' });
    expect(scanItem(false)?.disabled).toBeFalsy();
    expect(scanItem(true)).toMatchObject({ label: '✓ Scanned', disabled: true });
  });

  it('marks only Delete as destructive and disables nothing before a scan', () => {
    const items = [
      ...contextMenuItems({ type: 'file', source: 'local', scanned: false }, { platform: 'desktop', system: 'linux' }),
      ...contextMenuItems({ type: 'folder', source: 'local', scanned: false }, { platform: 'desktop', system: 'linux' }),
    ];
    expect(items.filter((item) => item.destructive).map((item) => item.action)).toEqual(['delete', 'delete']);
    expect(items.some((item) => item.disabled)).toBe(false);
  });
});

describe('placeMenu', () => {
  const viewport = { width: 1000, height: 700 };
  const size = { width: 200, height: 150 };

  it.each([
    // pointer → corner
    [{ x: 100, y: 100 }, { left: 100, top: 100 }],
    [{ x: 800, y: 550 }, { left: 800, top: 550 }],
    [{ x: 801, y: 100 }, { left: 792, top: 100 }],
    [{ x: 990, y: 100 }, { left: 792, top: 100 }],
    [{ x: 100, y: 551 }, { left: 100, top: 542 }],
    [{ x: 995, y: 695 }, { left: 792, top: 542 }],
  ])('a menu opened at %j starts at %j', (pointer, corner) => {
    expect(placeMenu(pointer, size, viewport)).toEqual(corner);
  });

  it('keeps a menu larger than the window at its top-left corner', () => {
    expect(placeMenu({ x: 50, y: 50 }, { width: 1200, height: 900 }, viewport)).toEqual({ left: 0, top: 0 });
  });
});

describe('encryption items of a file', () => {
  const env = { platform: 'web', system: 'linux' } as const;
  const actionsAfterDelete = (name: string, encrypted: boolean, unlocked: boolean, inEncryptedFolder = false) => {
    const items = contextMenuItems(
      { type: 'file', source: 'local', scanned: false, name, lock: { encrypted, unlocked, inEncryptedFolder } },
      env,
    );
    return items.slice(items.findIndex((item) => item.action === 'delete') + 1).map((item) => [item.label, item.icon.displayName]);
  };

  it.each([
    ['a plain note', 'plan.md', false, false, [['Lock File', 'Lock']]],
    ['a plain note, any case', 'PLAN.MD', false, false, [['Lock File', 'Lock']]],
    ['a plain text file', 'plan.txt', false, false, []],
    ['a canvas', 'board.canvas', false, false, []],
    ['a locked note', 'plan.md', true, false, [['Unlock File', 'LockOpen']]],
    ['an unlocked note', 'plan.md', true, true, [['Decrypt File', 'LockOpen'], ['Change Password', 'Lock']]],
  ] as const)('%s: %j after Delete', (_case, name, encrypted, unlocked, expected) => {
    expect(actionsAfterDelete(name, encrypted, unlocked)).toEqual(expected);
  });

  it.each([
    [false, false],
    [true, false],
    [true, true],
  ])('nothing inside an encrypted folder (encrypted %s, unlocked %s)', (encrypted, unlocked) => {
    expect(actionsAfterDelete('plan.md', encrypted, unlocked, true)).toEqual([]);
  });

  it('folders get no file items', () => {
    const lock = { encrypted: false, unlocked: false, inEncryptedFolder: false };
    const items = contextMenuItems({ type: 'folder', source: 'local', scanned: false, name: 'Journal.md', lock }, env);
    expect(items.at(-1)?.action).toBe('delete');
    expect(items.map((item) => item.action)).not.toContain('lock-file');
  });
});

describe('encryption items of a folder', () => {
  const env = { platform: 'web', system: 'linux' } as const;
  const between = (encrypted: boolean, unlocked: boolean, inEncryptedFolder: boolean) => {
    const items = contextMenuItems({ type: 'folder', source: 'local', scanned: false, name: 'Vault', lock: { encrypted, unlocked, inEncryptedFolder } }, env);
    const scan = items.findIndex((item) => item.action === 'scan');
    expect(items.at(-1)?.action).toBe('delete');
    return items.slice(scan + 1, -1).map((item) => [item.label, item.icon.displayName]);
  };

  it.each([
    ['a plain folder', false, false, false, [['Lock Folder', 'Lock']]],
    ['a plain folder inside an encrypted one', false, false, true, []],
    ['a locked encrypted folder', true, false, false, [['Unlock Folder', 'LockOpen']]],
    ['an unlocked encrypted folder', true, true, false, [['Decrypt Folder', 'LockOpen'], ['Change Folder Password', 'Lock']]],
  ] as const)('%s: %j between the scan and Delete', (_case, encrypted, unlocked, inEncryptedFolder, expected) => {
    expect(between(encrypted, unlocked, inEncryptedFolder)).toEqual(expected);
  });
});
