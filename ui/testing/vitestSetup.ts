// Shared set-up of the interface's unit tests.
//
// Waits for the DOM (waitFor, findBy…) give up after 1 s by default: on a busy two-core
// machine a render that needs a second is slow, not wrong.
if (typeof document !== 'undefined') {
  const { configure } = await import('@testing-library/react');
  configure({ asyncUtilTimeout: 5000 });
}

export {};
