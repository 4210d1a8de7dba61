import 'fake-indexeddb/auto';
import { clear, get, set } from 'idb-keyval';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  getStagedWrite,
  listStagedConflicts,
  listStagedWrites,
  markStagedConflict,
  MAX_REPLAY_ATTEMPTS,
  moveStagedWrite,
  newStagingToken,
  recordStagedFailure,
  stageWrite,
  unstageWrite,
  willReplay,
  type StagedWrite,
  type StageWriteInput,
} from './stagedWrites';

const KEY = (id: string) => `pending-write:${id}`;

const input = (fileId: string, extra: Partial<StageWriteInput> = {}): StageWriteInput => ({
  fileId,
  fileName: `${fileId}.md`,
  payload: `text of ${fileId}`,
  source: 'onedrive',
  ...extra,
});

/** A stored record exactly as another run of Mirel might have left it. */
const stored = (fileId: string, extra: Partial<StagedWrite> = {}): StagedWrite => ({
  fileId,
  fileName: `${fileId}.md`,
  payload: 'old',
  source: 'google-drive',
  queuedAt: 1000,
  attempts: 0,
  token: `token-${fileId}`,
  ...extra,
});

beforeEach(async () => {
  await clear();
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(50_000);
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('stageWrite', () => {
  it('stores a new record under "pending-write:" + id in the default idb-keyval store', async () => {
    const token = await stageWrite(input('f1', { baseRevision: 'etag-7' }));

    expect(await get(KEY('f1'))).toEqual({
      fileId: 'f1',
      fileName: 'f1.md',
      payload: 'text of f1',
      source: 'onedrive',
      queuedAt: 50_000,
      attempts: 0,
      token,
      baseRevision: 'etag-7',
    });
    expect(token).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/);
  });

  it('keeps queuedAt, attempts and conflict of the earlier staging and changes the token', async () => {
    const first = await stageWrite(input('f1', { payload: 'v1', baseRevision: 'r1' }));
    await markStagedConflict('f1', first, 'r9');
    await recordStagedFailure('f1', first, 'timeout');
    vi.setSystemTime(90_000);

    const second = await stageWrite(input('f1', { payload: 'v2', baseRevision: null }));

    expect(second).not.toBe(first);
    const record = await getStagedWrite('f1');
    expect(record).toMatchObject({
      payload: 'v2',
      token: second,
      queuedAt: 50_000,
      attempts: 2,
      conflict: true,
      baseRevision: null,
    });
  });

  it('replaces an invalid record instead of keeping its fields', async () => {
    await set(KEY('f1'), { ...stored('f1', { attempts: 7, conflict: true }), source: 'local' });

    await stageWrite(input('f1'));

    const record = await getStagedWrite('f1');
    expect(record).toMatchObject({ attempts: 0, queuedAt: 50_000 });
    expect(record).not.toHaveProperty('conflict');
  });

  it('refuses a source that is not a cloud', async () => {
    await expect(stageWrite({ ...input('f1'), source: 'local' as never })).rejects.toThrow(TypeError);
    expect(await get(KEY('f1'))).toBeUndefined();
  });
});

describe('token-guarded updates', () => {
  it.each([
    ['without a token', undefined, false],
    ['with the current token', 'current', false],
    ['with an older token', 'older', true],
  ])('unstage %s', async (_, token, kept) => {
    await set(KEY('f1'), stored('f1', { token: 'current' }));
    await unstageWrite('f1', token);
    expect((await getStagedWrite('f1')) !== undefined).toBe(kept);
  });

  it('never lets a finishing save remove a staging that a newer save made meanwhile', async () => {
    const first = await stageWrite(input('f1', { payload: 'v1' }));
    // Issued together, as a save that just finished and the next save of the note would.
    const [, second] = await Promise.all([unstageWrite('f1', first), stageWrite(input('f1', { payload: 'v2' }))]);
    expect(await getStagedWrite('f1')).toMatchObject({ token: second, payload: 'v2' });
  });

  it('records a failure only on the staging with that token', async () => {
    await set(KEY('f1'), stored('f1', { token: 'current', attempts: 3 }));

    await recordStagedFailure('f1', 'older', 'ignored');
    expect(await getStagedWrite('f1')).toEqual(stored('f1', { token: 'current', attempts: 3 }));

    await recordStagedFailure('f1', 'current', 'Network error');
    expect(await getStagedWrite('f1')).toEqual(
      stored('f1', { token: 'current', attempts: 4, lastError: 'Network error' }),
    );
  });

  it.each([
    ['a known revision', 'etag-42', 'File changed remotely (server revision etag-42)'],
    ['no revision', null, 'File changed remotely (server revision unknown)'],
  ])('marks a conflict with %s', async (_, revision, message) => {
    await set(KEY('f1'), stored('f1', { token: 'current', attempts: 1 }));

    await markStagedConflict('f1', 'older', revision);
    expect(await getStagedWrite('f1')).not.toHaveProperty('conflict');

    await markStagedConflict('f1', 'current', revision);
    expect(await getStagedWrite('f1')).toMatchObject({ conflict: true, lastError: message, attempts: 2 });

    // Without a token it applies to whatever is staged.
    await markStagedConflict('f1', undefined, revision);
    expect(await getStagedWrite('f1')).toMatchObject({ conflict: true, attempts: 3 });
  });

  it.each([
    ['recording a failure', () => recordStagedFailure('f1', 'any', 'x')],
    ['marking a conflict', () => markStagedConflict('f1', undefined, 'r')],
  ])('does not create a record when %s finds none', async (_, update) => {
    await update();
    expect(await get(KEY('f1'))).toBeUndefined();
  });
});

describe('invalid records', () => {
  const invalid: [string, unknown][] = [
    ['not an object', 'pending'],
    ['no payload', { ...stored('f1'), payload: undefined }],
    ['a local source', { ...stored('f1'), source: 'local' }],
    ['a text queuedAt', { ...stored('f1'), queuedAt: '1000' }],
    ['no attempts', { ...stored('f1'), attempts: undefined }],
    ['a numeric token', { ...stored('f1'), token: 5 }],
  ];

  it.each(invalid)('ignores a record with %s when listing and reading', async (_, value) => {
    await set(KEY('f1'), value);
    await set(KEY('f2'), stored('f2'));

    expect((await listStagedWrites()).map((record) => record.fileId)).toEqual(['f2']);
    expect(await getStagedWrite('f1')).toBeUndefined();
    // Listing alone does not delete anything.
    expect(await get(KEY('f1'))).toEqual(value);
  });

  it.each([
    ['unstaging with a token', () => unstageWrite('f1', 'other')],
    ['recording a failure', () => recordStagedFailure('f1', 'token-f1', 'x')],
    ['marking a conflict', () => markStagedConflict('f1', 'token-f1', null)],
    ['moving it', () => moveStagedWrite('f1', 'f9')],
  ])('deletes an invalid record on %s', async (_, update) => {
    await set(KEY('f1'), { ...stored('f1'), source: 'dropbox' });
    await update();
    expect(await get(KEY('f1'))).toBeUndefined();
    expect(await get(KEY('f9'))).toBeUndefined();
  });
});

describe('listing', () => {
  it('lists valid records oldest first and ignores other keys of the store', async () => {
    await set(KEY('late'), stored('late', { queuedAt: 3000 }));
    await set(KEY('early'), stored('early', { queuedAt: 1000 }));
    await set(KEY('middle'), stored('middle', { queuedAt: 2000, conflict: true }));
    await set('loose:quick-1', stored('quick-1', { queuedAt: 500 }));
    await set('pending-writer', stored('decoy', { queuedAt: 400 }));

    expect((await listStagedWrites()).map((record) => record.fileId)).toEqual(['early', 'middle', 'late']);
    expect((await listStagedConflicts()).map((record) => record.fileId)).toEqual(['middle']);
  });

  it('lists records staged through stageWrite in staging order', async () => {
    for (const [id, time] of [['b', 200], ['a', 100], ['c', 300]] as const) {
      vi.setSystemTime(time);
      await stageWrite(input(id));
    }
    vi.setSystemTime(400);
    await stageWrite(input('a', { payload: 'restaged' }));

    expect((await listStagedWrites()).map((record) => [record.fileId, record.payload])).toEqual([
      ['a', 'restaged'],
      ['b', 'text of b'],
      ['c', 'text of c'],
    ]);
  });
});

describe('moveStagedWrite', () => {
  it('carries the record over to the new id and name, keeping its staging', async () => {
    const record = stored('old', { attempts: 2, conflict: true, baseRevision: 'r1' });
    await set(KEY('old'), record);

    await expect(moveStagedWrite('old', 'new', 'renamed.md')).resolves.toBe(true);

    expect(await get(KEY('old'))).toBeUndefined();
    expect(await getStagedWrite('new')).toEqual({ ...record, fileId: 'new', fileName: 'renamed.md' });
    // The save that staged it can still remove it by its token under the new id.
    await unstageWrite('new', record.token);
    expect(await get(KEY('new'))).toBeUndefined();
  });

  it('keeps the name when none is given and reports false when nothing is staged', async () => {
    await set(KEY('old'), stored('old'));
    await moveStagedWrite('old', 'new');
    expect(await getStagedWrite('new')).toMatchObject({ fileId: 'new', fileName: 'old.md' });
    await expect(moveStagedWrite('missing', 'elsewhere')).resolves.toBe(false);
    expect(await get(KEY('elsewhere'))).toBeUndefined();
  });
});

describe('willReplay', () => {
  it.each([
    [0, undefined, true],
    [MAX_REPLAY_ATTEMPTS - 1, undefined, true],
    [MAX_REPLAY_ATTEMPTS, undefined, false],
    [MAX_REPLAY_ATTEMPTS + 5, false, false],
    [MAX_REPLAY_ATTEMPTS, true, true],
    [50, true, true],
  ])('attempts %i, conflict %s → %s', (attempts, conflict, expected) => {
    expect(MAX_REPLAY_ATTEMPTS).toBe(10);
    expect(willReplay({ attempts, conflict })).toBe(expected);
  });
});

describe('newStagingToken', () => {
  it('falls back to base-36 time, "-" and 8 random characters without randomUUID', () => {
    vi.stubGlobal('crypto', { getRandomValues: (bytes: Uint8Array) => bytes.fill(37) });
    vi.setSystemTime(1_700_000_000_000);
    expect(newStagingToken()).toBe(`${(1_700_000_000_000).toString(36)}-11111111`);
  });

  it('falls back to Math.random without any crypto source', () => {
    vi.stubGlobal('crypto', undefined);
    const tokens = new Set(Array.from({ length: 20 }, () => newStagingToken()));
    for (const token of tokens) expect(token).toMatch(/^[0-9a-z]+-[0-9a-z]{8}$/);
    expect(tokens.size).toBe(20);
  });
});
