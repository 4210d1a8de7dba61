// Test setup shared by the store and tree tests: both cloud sources served from memory,
// and toasts recorded instead of shown.
import { toast } from 'sonner';
import { vi, type MockInstance } from 'vitest';
import { registerCloudService } from '../../../services/fileServices';
import { MemoryFileService } from './memoryFileService';

/** Fresh in-memory services registered as the Drive and OneDrive sources. */
export function registerMemoryClouds(): { drive: MemoryFileService; onedrive: MemoryFileService } {
  const drive = new MemoryFileService('google-drive');
  const onedrive = new MemoryFileService('onedrive');
  registerCloudService('google-drive', async () => drive);
  registerCloudService('onedrive', async () => onedrive);
  return { drive, onedrive };
}

export type ToastSpies = { success: MockInstance; error: MockInstance };

/** Success and error toasts, recorded; `vi.restoreAllMocks` undoes it. */
export function spyOnToasts(): ToastSpies {
  return {
    success: vi.spyOn(toast, 'success').mockImplementation(() => 'toast'),
    error: vi.spyOn(toast, 'error').mockImplementation(() => 'toast'),
  };
}
