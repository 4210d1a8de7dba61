import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import react from '@vitejs/plugin-react';
import { defineConfig, type Plugin } from 'vite';
import { webHeadersFile } from './scripts/web-headers.ts';

const uiDir = fileURLToPath(new URL('./ui', import.meta.url));

// The theme script must run before the first paint and may not be inline (the policy
// forbids inline script), so it ships as a plain, unbundled file beside the page.
function themeScript(): Plugin {
  const source = () => readFileSync(`${uiDir}/theme.js`, 'utf8');
  return {
    name: 'mirel-theme-script',
    configureServer(server) {
      server.middlewares.use('/theme.js', (_req, res) => {
        res.setHeader('Content-Type', 'text/javascript');
        res.end(source());
      });
    },
    generateBundle() {
      this.emitFile({ type: 'asset', fileName: 'theme.js', source: source() });
    },
  };
}

// Response headers for static web hosting: the same content policy as the desktop window.
function webHeaders(): Plugin {
  return {
    name: 'mirel-web-headers',
    apply: 'build',
    generateBundle() {
      this.emitFile({ type: 'asset', fileName: '_headers', source: webHeadersFile() });
    },
  };
}

export default defineConfig({
  root: uiDir,
  base: '/',
  publicDir: false,
  plugins: [react(), themeScript(), webHeaders()],
  build: {
    outDir: fileURLToPath(new URL('./build/web', import.meta.url)),
    emptyOutDir: true,
    target: 'es2022',
    // The host serves every file from memory; no source maps in the shipped build.
    sourcemap: false,
  },
});
