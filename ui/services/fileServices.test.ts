import { afterEach, describe, expect, it, vi } from 'vitest';
import type { FileService } from './fileService';

async function freshModule() {
  vi.resetModules();
  return import('./fileServices');
}

describe('choosing a file service', () => {
  afterEach(() => {
    delete globalThis.__mirelHost;
  });

  it.each([
    [false, 'WebFileService'],
    [true, 'NativeFileService'],
  ])('host present %s → one %s for the run', async (hostPresent, expected) => {
    if (hostPresent) globalThis.__mirelHost = { invoke: async () => null };
    const { fileServiceFor, localFileService } = await freshModule();
    const first = localFileService();
    expect(first.constructor.name).toBe(expected);
    expect(await fileServiceFor('local')).toBe(first);
    expect(localFileService()).toBe(first);
  });

  it('refuses unknown sources by name and loads registered cloud services', async () => {
    const { fileServiceFor, registerCloudService } = await freshModule();
    await expect(fileServiceFor('dropbox')).rejects.toThrow('Unknown file source: dropbox');
    await expect(fileServiceFor('onedrive')).rejects.toThrow(/onedrive/);
    const cloud = { isSupportedFile: () => true } as unknown as FileService;
    registerCloudService('onedrive', async () => cloud);
    expect(await fileServiceFor('onedrive')).toBe(cloud);
  });
});
