// Long work on the interface's thread gives the page a turn (input, layout, paint) every few
// milliseconds. A message-channel turn is not held back the way nested timers are.

const SLICE_MS = 8;

function nextTurn(): Promise<void> {
  if (typeof MessageChannel !== 'function') return new Promise((resolve) => setTimeout(resolve, 0));
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

/** A clock for one piece of work: `maybeYield` waits for the next turn once the slice is used up. */
export function createTimeSlicer(sliceMs = SLICE_MS): { maybeYield(): Promise<void> | undefined } {
  let sliceStart = performance.now();
  return {
    maybeYield() {
      if (performance.now() - sliceStart < sliceMs) return undefined;
      return nextTurn().then(() => {
        sliceStart = performance.now();
      });
    },
  };
}
