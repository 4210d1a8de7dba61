// @vitest-environment jsdom
// Locking whole folders through the workspace store, against the real host and the real
// disk: what lands in each file, the marker, what the store keeps, and what a failure,
// a cancel, a second program or a second run leaves behind.
import 'fake-indexeddb/auto';
import { readFileSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import { chmod } from 'node:fs/promises';
import { join, relative } from 'node:path';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { formatMessage, messages } from '../shell/messages';
import { decryptText, encryptText, isEncryptedText, MARKER_CHECK, MARKER_FILE_NAME, MARKER_UNFINISHED } from './encryptedNote';
import { cleanUpHostWorkspaces, openHostWorkspace } from './testing/hostWorkspace';

const isRoot = process.getuid?.() === 0;
const PASSWORD = ' vault ⚡ key';
const NEW_PASSWORD = 'second key';

/** The folder to lock: notes at three depths, files that are not notes, and a note beside it. */
const NOTES: Record<string, string> = {
  'Vault/a.md': '# Alpha\n- [ ] call the notary\n',
  'Vault/b.txt': 'bravo',
  'Vault/board.canvas': '{"nodes":[],"edges":[]}',
  'Vault/Sub/c.md': 'charlie ⚡ ünïcode',
  'Vault/Sub/Deeper/d.md': '',
};
const OTHERS: Record<string, string> = {
  'Vault/photo.png': '\u0089PNG not a note',
  'Vault/Sub/data.json': '{"kept": true}',
  'outside.md': 'outside the vault',
};

afterEach(async () => {
  vi.restoreAllMocks();
  localStorage.clear();
  await cleanUpHostWorkspaces();
});

const rejection = async (promise: Promise<unknown>) => {
  try {
    await promise;
  } catch (error) {
    return { name: (error as Error).name, message: (error as Error).message };
  }
  throw new Error('expected a failure');
};

async function openVault(extra: Record<string, string | null> = {}, options: { unprivileged?: boolean } = {}) {
  const ws = await openHostWorkspace({ ...NOTES, ...OTHERS, ...extra }, options);
  const vault = await ws.idOf('Vault');
  const disk = (path: string) => readFileSync(ws.path(path), 'utf8');
  /** Every file below the folder, by path, as it is on the disk now. */
  const files = (folder = 'Vault') => {
    const found: Record<string, string> = {};
    const walk = (dir: string) => {
      for (const name of readdirSync(dir)) {
        const path = join(dir, name);
        if (statSync(path).isDirectory()) walk(path);
        else found[relative(ws.notes, path)] = readFileSync(path, 'utf8');
      }
    };
    walk(ws.path(folder));
    return found;
  };
  const marker = () => files()[`Vault/${MARKER_FILE_NAME}`];
  /** Every note is an encrypted line that decrypts, with `password`, to its text. */
  const expectSealed = async (password: string, paths = Object.keys(NOTES)) => {
    for (const path of paths) {
      const text = disk(path);
      expect(isEncryptedText(text), `${path} is not encrypted`).toBe(true);
      expect(await decryptText(text, password), path).toBe(NOTES[path]);
    }
  };
  const expectPlain = () => expect(files()).toEqual(Object.fromEntries(Object.entries({ ...NOTES, ...OTHERS }).filter(([p]) => p.startsWith('Vault/'))));
  const hostCalls = () => vi.spyOn(ws.host.bridge, 'invoke');
  return { ...ws, vault, disk, files, marker, expectSealed, expectPlain, hostCalls, state: () => ws.store.getState() };
}

describe('a folder through a whole session', () => {
  it('is locked with progress, unlocked by its marker alone, re-keyed and decrypted, leaving other files untouched', { timeout: 240_000 }, async () => {
    const bed = await openVault();
    const progress = vi.fn();

    expect(await bed.state().lockFolder(bed.vault, PASSWORD, progress)).toBe(true);
    await bed.expectSealed(PASSWORD);
    expect(await decryptText(bed.marker()!, PASSWORD)).toBe(MARKER_CHECK);
    for (const [path, text] of Object.entries(OTHERS)) expect(bed.disk(path), path).toBe(text);
    const total = Object.keys(NOTES).length;
    expect(progress.mock.calls).toEqual(
      expect.arrayContaining([
        [1, total, expect.any(String)],
        [total, total, expect.any(String)],
      ]),
    );
    expect(progress.mock.calls.map((call) => call[2]).sort()).toEqual(Object.keys(NOTES).map((p) => p.split('/').at(-1)).sort());
    expect([bed.state().isFolderEncrypted(bed.vault), bed.state().isFolderUnlocked(bed.vault)]).toEqual([true, true]);
    expect(bed.shown('success')).toEqual([messages.ENCRYPT_FOLDER_LOCK_SUCCESS]);
    // The tree never shows the marker; a new note in the unlocked folder is sealed from the start.
    expect(bed.childrenOf(bed.vault).map((n) => n.name)).not.toContain(MARKER_FILE_NAME);
    const created = await bed.state().createFile(bed.vault, 'new.md');
    expect(await decryptText(bed.disk('Vault/new.md'), PASSWORD)).toBe('');
    await bed.state().deleteFile(created!.id);

    await bed.state().lockAllFiles();
    expect(bed.state().isFolderUnlocked(bed.vault)).toBe(false);
    expect(await rejection(bed.state().unlockFolder(bed.vault, 'wrong'))).toMatchObject({ name: 'DecryptionError' });
    const calls = bed.hostCalls();
    await bed.state().unlockFolder(bed.vault, PASSWORD);
    const read = calls.mock.calls.filter(([cmd]) => cmd === 'fs.read_text_file').map(([, args]) => String((args as { path: string }).path));
    expect(read).toEqual([bed.path(`Vault/${MARKER_FILE_NAME}`)]);
    expect(bed.shown('success').at(-1)).toBe(messages.ENCRYPT_FOLDER_UNLOCK_SUCCESS);
    const c = await bed.idOf('Vault/Sub/c.md');
    expect(await bed.state().openFile(c)).toBe(NOTES['Vault/Sub/c.md']);

    await bed.state().changeFolderPassword(bed.vault, NEW_PASSWORD, progress);
    await bed.expectSealed(NEW_PASSWORD);
    expect(await decryptText(bed.marker()!, NEW_PASSWORD)).toBe(MARKER_CHECK);
    expect(bed.shown('success').at(-1)).toBe(messages.ENCRYPT_FOLDER_PASSWORD_CHANGED);

    await bed.state().decryptFolder(bed.vault, progress);
    bed.expectPlain();
    expect(bed.state().isFolderEncrypted(bed.vault)).toBe(false);
    expect(bed.state().encryptedFiles.size).toBe(0);
    expect(bed.shown('success').at(-1)).toBe(messages.ENCRYPT_FOLDER_DECRYPT_SUCCESS);
    expect(bed.shown('error')).toEqual([]);
    expect(bed.disk('outside.md')).toBe(OTHERS['outside.md']);
  });
});

describe('refusals that change nothing', () => {
  it('refuses a folder holding an encrypted note, one inside an encrypted folder, and an encrypted folder', { timeout: 120_000 }, async () => {
    const bed = await openVault({ 'Vault/Sub/Inner/e.md': 'echo' });
    const c = await bed.idOf('Vault/Sub/c.md');
    await bed.state().lockFile(c, PASSWORD);
    const sealedNote = bed.disk('Vault/Sub/c.md');
    expect(await bed.state().lockFolder(bed.vault, PASSWORD)).toBe(false);
    expect(bed.shown('error')).toEqual([messages.ENCRYPT_FOLDER_HAS_ENCRYPTED]);
    expect(bed.marker()).toBeUndefined();
    expect(bed.disk('Vault/a.md')).toBe(NOTES['Vault/a.md']);
    expect(bed.disk('Vault/Sub/c.md')).toBe(sealedNote);
    await bed.state().decryptFile(c);

    const sub = await bed.idOf('Vault/Sub');
    expect(await bed.state().lockFolder(sub, PASSWORD)).toBe(true);
    const inner = await bed.idOf('Vault/Sub/Inner');
    expect(await rejection(bed.state().lockFolder(inner, PASSWORD))).toMatchObject({
      message: formatMessage(messages.ENCRYPT_FOLDER_INSIDE_ENCRYPTED, { folder: 'Sub' }),
    });
    expect(bed.disk('Vault/Sub/Inner/e.md')).not.toBe('echo');
    expect(await rejection(bed.state().lockFolder(sub, PASSWORD))).toMatchObject({ message: messages.ENCRYPT_FOLDER_ALREADY_ENCRYPTED });
    expect(await bed.state().lockFolder(bed.vault, PASSWORD)).toBe(false);
    expect(bed.shown('error').at(-1)).toBe(messages.ENCRYPT_FOLDER_HAS_ENCRYPTED);
    expect(bed.disk('Vault/a.md')).toBe(NOTES['Vault/a.md']);
  });

  it('refuses other tree changes in the same root while a folder is being locked, and nothing else', { timeout: 120_000 }, async () => {
    const bed = await openVault();
    const outside = await bed.idOf('outside.md');
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    const locking = bed.state().lockFolder(bed.vault, PASSWORD, (current) => current === 2 && held);
    await vi.waitFor(() => expect(bed.state().busyFolders[bed.vault]).toBe('lock-marking'));
    const busy = formatMessage(messages.ENCRYPT_FOLDER_BUSY, { name: 'Vault' });
    expect(await bed.state().renameFile(outside, 'renamed.md')).toBeNull();
    expect(await bed.state().createFile(bed.rootId, 'x.md')).toBeNull();
    expect(bed.shown('error')).toEqual([formatMessage(messages.RENAME_FAILED, { name: 'outside.md', message: busy }), busy]);
    // Saving is not a tree change.
    await bed.state().saveFile(outside, 'saved meanwhile');
    release();
    expect(await locking).toBe(true);
    expect(bed.disk('outside.md')).toBe('saved meanwhile');
    expect(bed.state().busyFolders).toEqual({});
  });
});

describe('a lock that does not finish is undone', () => {
  it('leaves every note plain and no marker when cancelled after three notes', { timeout: 120_000 }, async () => {
    const extra = Object.fromEntries(Array.from({ length: 5 }, (_, i) => [`Vault/n${i}.md`, `note ${i}`]));
    const bed = await openVault(extra);
    const cancel = { cancelled: false };
    const phases: unknown[] = [];
    const result = await bed.state().lockFolder(
      bed.vault,
      PASSWORD,
      (current, _total, _name, phase) => {
        phases.push(phase ?? 'encrypting');
        if (current === 4 && phase === undefined) cancel.cancelled = true;
      },
      cancel,
    );
    expect(result).toBe(false);
    expect(phases.filter((p) => p === 'encrypting')).toHaveLength(4);
    expect(phases.filter((p) => p === 'rolling-back')).toHaveLength(4);
    expect(bed.files()).toEqual(Object.fromEntries(Object.entries({ ...NOTES, ...OTHERS, ...extra }).filter(([p]) => p.startsWith('Vault/'))));
    expect([bed.state().isFolderEncrypted(bed.vault), bed.state().encryptedFiles.size]).toEqual([false, 0]);
    expect(bed.shown('success')).toEqual([]);
  });

  it.runIf(isRoot)('undoes the notes already encrypted when one cannot be written', { timeout: 120_000 }, async () => {
    const bed = await openVault({ 'Vault/Shut/z.md': 'cannot be replaced' }, { unprivileged: true });
    await bed.idOf('Vault/Shut/z.md');
    await chmod(bed.path('Vault/Shut/z.md'), 0o444);
    await chmod(bed.path('Vault/Shut'), 0o555);
    expect(await bed.state().lockFolder(bed.vault, PASSWORD)).toBe(false);
    const [failure] = bed.shown('error');
    expect(failure).toMatch(/^Failed to encrypt z\.md: .*\(os error 13\)$/);
    await chmod(bed.path('Vault/Shut'), 0o755);
    expect(bed.files()).toEqual(
      Object.fromEntries(Object.entries({ ...NOTES, ...OTHERS, 'Vault/Shut/z.md': 'cannot be replaced' }).filter(([p]) => p.startsWith('Vault/'))),
    );
    expect([bed.state().isFolderEncrypted(bed.vault), bed.state().encryptedFiles.size]).toEqual([false, 0]);
  });
});

describe('a second program and a second run', () => {
  it('encrypts the text another program wrote while the lock was on its way, not the text read before', { timeout: 120_000 }, async () => {
    const bed = await openVault();
    const path = bed.path('Vault/a.md');
    const invoke = bed.host.bridge.invoke.bind(bed.host.bridge);
    let changed = false;
    vi.spyOn(bed.host.bridge, 'invoke').mockImplementation(async (cmd, args) => {
      if (cmd === 'fs.save_text_file' && (args as { path: string }).path === path && !changed) {
        changed = true;
        writeFileSync(path, 'written by another program');
        const later = new Date(Date.now() + 5_000);
        const { utimesSync } = await import('node:fs');
        utimesSync(path, later, later);
      }
      return invoke(cmd, args);
    });
    expect(await bed.state().lockFolder(bed.vault, PASSWORD)).toBe(true);
    expect(changed).toBe(true);
    expect(await decryptText(bed.disk('Vault/a.md'), PASSWORD)).toBe('written by another program');
  });

  it('reports a lock left unfinished at unlock, and a password change with the same password finishes it', { timeout: 120_000 }, async () => {
    const bed = await openVault();
    // As a lock cut short leaves it: the marker says so, one note sealed, the others plain.
    writeFileSync(bed.path(`Vault/${MARKER_FILE_NAME}`), await encryptText(MARKER_UNFINISHED, PASSWORD));
    writeFileSync(bed.path('Vault/a.md'), await encryptText(NOTES['Vault/a.md']!, PASSWORD));
    await bed.state().refreshDirectory(bed.rootId);
    await bed.state().expandFolder(bed.vault);
    expect(bed.state().isFolderEncrypted(bed.vault)).toBe(true);

    await bed.state().unlockFolder(bed.vault, PASSWORD);
    expect(bed.shown('success')).toEqual([messages.ENCRYPT_FOLDER_UNLOCK_SUCCESS]);
    expect(bed.shown('error')).toEqual([formatMessage(messages.ENCRYPT_LOCK_UNFINISHED, { name: 'Vault' })]);
    await bed.state().changeFolderPassword(bed.vault, PASSWORD);
    await bed.expectSealed(PASSWORD);
    expect(await decryptText(bed.marker()!, PASSWORD)).toBe(MARKER_CHECK);
  });

  it.runIf(isRoot)('leaves a partial decryption and a partial password change for a second run to finish', { timeout: 240_000 }, async () => {
    const bed = await openVault({ 'Vault/Shut/z.md': 'stuck note' }, { unprivileged: true });
    expect(await bed.state().lockFolder(bed.vault, PASSWORD)).toBe(true);
    const notes = { ...NOTES, 'Vault/Shut/z.md': 'stuck note' };
    const total = Object.keys(notes).length;
    await chmod(bed.path('Vault/Shut/z.md'), 0o444);
    await chmod(bed.path('Vault/Shut'), 0o555);

    await bed.state().changeFolderPassword(bed.vault, NEW_PASSWORD);
    expect(bed.shown('error')).toEqual([formatMessage(messages.ENCRYPT_FOLDER_REKEY_PARTIAL, { failed: 1, total })]);
    expect(bed.state().folderSessionKeys[bed.vault]).toBe(PASSWORD);
    expect(await decryptText(bed.marker()!, PASSWORD)).toBe(MARKER_CHECK);
    await bed.expectSealed(NEW_PASSWORD);
    await chmod(bed.path('Vault/Shut'), 0o755);
    await chmod(bed.path('Vault/Shut/z.md'), 0o644);
    const calls = bed.hostCalls();
    await bed.state().changeFolderPassword(bed.vault, NEW_PASSWORD);
    const written = calls.mock.calls.filter(([cmd]) => cmd === 'fs.save_text_file').map(([, args]) => (args as { path: string }).path);
    expect(written).toEqual([bed.path('Vault/Shut/z.md'), bed.path(`Vault/${MARKER_FILE_NAME}`)]);
    expect(await decryptText(bed.disk('Vault/Shut/z.md'), NEW_PASSWORD)).toBe('stuck note');
    expect(bed.state().folderSessionKeys[bed.vault]).toBe(NEW_PASSWORD);
    calls.mockRestore();

    await chmod(bed.path('Vault/Shut/z.md'), 0o444);
    await chmod(bed.path('Vault/Shut'), 0o555);
    await bed.state().decryptFolder(bed.vault);
    expect(bed.shown('error').at(-1)).toBe(formatMessage(messages.ENCRYPT_FOLDER_DECRYPT_PARTIAL, { failed: 1, total }));
    expect(await decryptText(bed.marker()!, NEW_PASSWORD)).toBe(MARKER_CHECK);
    expect([bed.state().isFolderEncrypted(bed.vault), bed.state().isFolderUnlocked(bed.vault)]).toEqual([true, true]);
    for (const path of Object.keys(NOTES)) expect(bed.disk(path)).toBe(NOTES[path]);
    await chmod(bed.path('Vault/Shut'), 0o755);
    await chmod(bed.path('Vault/Shut/z.md'), 0o644);
    await bed.state().decryptFolder(bed.vault);
    expect(bed.marker()).toBeUndefined();
    expect(bed.disk('Vault/Shut/z.md')).toBe('stuck note');
    expect(bed.state().isFolderEncrypted(bed.vault)).toBe(false);
  });
});

describe('unlocking by what the folder holds', () => {
  // `confirm`: the passwords of the tries that follow the first, the last of which unlocks.
  const cases: { title: string; marker: (password: string) => Promise<string>; extra: Record<string, string>; first: string; confirm?: string[] }[] = [
    {
      title: 'an empty folder whose marker is empty asks for the same password twice; a different second one asks again',
      marker: async () => '  \n',
      extra: {},
      first: formatMessage(messages.ENCRYPT_EMPTY_FOLDER_CONFIRM, { name: 'Empty' }),
      confirm: ['another', 'another'],
    },
    {
      title: 'an empty folder whose marker holds an unknown text asks twice too',
      marker: (password) => encryptText('some other text', password),
      extra: {},
      first: formatMessage(messages.ENCRYPT_EMPTY_FOLDER_CONFIRM, { name: 'Empty' }),
      confirm: [PASSWORD],
    },
    {
      title: 'a foreign marker beside damaged notes names the marker file',
      marker: async () => 'my own notes, not a marker',
      extra: { 'Empty/x.md': 'mirel-enc-v2:600000:AAAA:BBBB:CCCC' },
      first: formatMessage(messages.ENCRYPT_MARKER_FOREIGN, { file: MARKER_FILE_NAME }),
    },
    {
      title: 'a marker of a newer format beside damaged notes asks for an update',
      marker: async () => 'mirel-enc-v3:AAAA:BBBB:CCCC',
      extra: { 'Empty/x.md': 'mirel-enc-v2:600000:AAAA:BBBB:CCCC' },
      first: messages.ENCRYPT_MARKER_UNREADABLE,
    },
  ];
  it.each(cases)('$title', { timeout: 120_000 }, async ({ marker, extra, first, confirm }) => {
    const ws = await openHostWorkspace({ [`Empty/${MARKER_FILE_NAME}`]: await marker(PASSWORD), ...extra });
    const folder = await ws.idOf('Empty');
    const state = () => ws.store.getState();
    await state().expandFolder(folder);
    expect(state().isFolderEncrypted(folder)).toBe(true);
    expect(await rejection(state().unlockFolder(folder, PASSWORD))).toMatchObject({ message: first });
    expect(state().isFolderUnlocked(folder)).toBe(false);
    if (confirm === undefined) return;
    for (const password of confirm.slice(0, -1)) {
      expect(await rejection(state().unlockFolder(folder, password))).toMatchObject({ message: first });
    }
    const password = confirm.at(-1)!;
    await state().unlockFolder(folder, password);
    expect(state().isFolderUnlocked(folder)).toBe(true);
    // The folder's marker now checks the password it was unlocked with.
    expect(await decryptText(readFileSync(ws.path(`Empty/${MARKER_FILE_NAME}`), 'utf8'), password)).toBe(MARKER_CHECK);
  });

  it('unlocks a folder whose marker is damaged by its notes, with one note refusing', { timeout: 120_000 }, async () => {
    const ws = await openHostWorkspace({
      [`Box/${MARKER_FILE_NAME}`]: 'mirel-enc-v2:600000:AAAA:BBBB:CCCC',
      'Box/a.md': await encryptText('other password', 'not this one'),
      'Box/b.md': await encryptText('bee', PASSWORD),
    });
    const box = await ws.idOf('Box');
    const state = () => ws.store.getState();
    await state().expandFolder(box);
    await state().unlockFolder(box, PASSWORD);
    expect(state().isFolderUnlocked(box)).toBe(true);
    expect(await state().openFile(await ws.idOf('Box/b.md'))).toBe('bee');
    // A refusal on the way: the damaged marker is left for a later unlock to settle.
    expect(readFileSync(ws.path(`Box/${MARKER_FILE_NAME}`), 'utf8')).toBe('mirel-enc-v2:600000:AAAA:BBBB:CCCC');
  });
});
