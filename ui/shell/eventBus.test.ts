import { afterEach, describe, expect, it, vi } from 'vitest';
import { createEventBus, eventBus } from './eventBus';

afterEach(() => {
  vi.restoreAllMocks();
});

describe('eventBus delivery', () => {
  it('delivers the payload synchronously, in registration order, only to handlers of that name', () => {
    const bus = createEventBus();
    const calls: string[] = [];
    bus.on('scroll-to-line', (p) => calls.push(`first ${p.fileId}:${p.lineNumber}`));
    bus.on('scroll-to-line', (p) => calls.push(`second ${p.fileId}:${p.lineNumber}`));
    bus.on('create-file', () => calls.push('create-file'));

    bus.emit('scroll-to-line', { fileId: 'a.md', lineNumber: 3 });

    expect(calls).toEqual(['first a.md:3', 'second a.md:3']);
  });

  it('passes the payload object unchanged, optional members included', () => {
    const bus = createEventBus();
    const handler = vi.fn();
    bus.on('create-file', handler);
    const payload = { dirId: 'root-1', defaultName: 'Meeting' };

    bus.emit('create-file', payload);

    expect(handler).toHaveBeenCalledExactlyOnceWith(payload);
  });

  it('gives handlers of payload-less events an empty object when none is passed', () => {
    const bus = createEventBus();
    const handler = vi.fn();
    bus.on('files-locked', handler);

    bus.emit('files-locked');

    expect(handler).toHaveBeenCalledExactlyOnceWith({});
  });

  it('drops an event nobody listens to, and does not replay it to a later handler', () => {
    const bus = createEventBus();
    expect(() => bus.emit('focus-search-input')).not.toThrow();

    const late = vi.fn();
    bus.on('focus-search-input', late);
    expect(late).not.toHaveBeenCalled();
  });

  it('the shared bus delivers too', () => {
    const handler = vi.fn();
    const off = eventBus.on('decrypt-file', handler);
    eventBus.emit('decrypt-file', {});
    off();
    eventBus.emit('decrypt-file', {});
    expect(handler).toHaveBeenCalledTimes(1);
  });
});

describe('eventBus unsubscribe', () => {
  it('stops delivery to that handler only, and is harmless when called twice', () => {
    const bus = createEventBus();
    const leaving = vi.fn();
    const staying = vi.fn();
    const off = bus.on('create-folder', leaving);
    bus.on('create-folder', staying);

    off();
    off();
    bus.emit('create-folder', { dirId: 'd' });

    expect(leaving).not.toHaveBeenCalled();
    expect(staying).toHaveBeenCalledTimes(1);
  });

  it('removes one registration of a handler registered twice', () => {
    const bus = createEventBus();
    const handler = vi.fn();
    const offFirst = bus.on('encrypt-file', handler);
    bus.on('encrypt-file', handler);

    offFirst();
    bus.emit('encrypt-file');

    expect(handler).toHaveBeenCalledTimes(1);
  });

  it('a handler that unsubscribes itself during delivery does not make the next one miss it', () => {
    const bus = createEventBus();
    const next = vi.fn();
    const off = bus.on('add-canvas-text-node', () => off());
    bus.on('add-canvas-text-node', next);

    bus.emit('add-canvas-text-node');
    bus.emit('add-canvas-text-node');

    expect(next).toHaveBeenCalledTimes(2);
  });
});

describe('eventBus failing handler', () => {
  it('logs the failure with a tag and still delivers to the handlers after it', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const bus = createEventBus();
    const failure = new Error('boom');
    const after = vi.fn();
    bus.on('scroll-to-line', () => {
      throw failure;
    });
    bus.on('scroll-to-line', after);

    expect(() => bus.emit('scroll-to-line', { fileId: 'f', lineNumber: 1 })).not.toThrow();

    expect(after).toHaveBeenCalledTimes(1);
    expect(error).toHaveBeenCalledTimes(1);
    expect(error.mock.calls[0][0]).toMatch(/^\[eventBus\]/);
    expect(error.mock.calls[0]).toContain(failure);
  });
});
