// One interface module bundled by Vite into a script that puts its exports on `window`,
// for pages that cannot import source modules: the desktop app serves only its built
// interface, so tests and benchmarks hand the script to the page through the driver.
import { build } from 'vite';

/**
 * @param {string} entry the module's path @param {string} globalName the window property
 * @returns {Promise<string>} a script that sets window[globalName] to the module's exports
 */
export async function bundleAsGlobal(entry, globalName) {
  const result = await build({
    configFile: false,
    logLevel: 'silent',
    build: { lib: { entry, formats: ['iife'], name: globalName }, write: false, minify: false },
  });
  const { output } = Array.isArray(result) ? result[0] : result;
  // The bundle declares a variable, which a driver's script body would keep to itself.
  return `window[${JSON.stringify(globalName)}] = (() => { ${output[0].code}; return ${globalName}; })();`;
}
