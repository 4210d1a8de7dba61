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

// The web-font stylesheet's address is a build setting; index.html carries the default.
function fontStylesheet(): Plugin {
  let url: string | undefined;
  return {
    name: 'mirel-font-stylesheet',
    configResolved(config) {
      url = config.env.VITE_FONT_STYLESHEET_URL || undefined;
    },
    transformIndexHtml(html) {
      if (!url) return html;
      const escaped = url.replace(/&/g, '&amp;').replace(/"/g, '&quot;');
      const link = /(<link\s[^>]*id="web-fonts"[^>]*\shref=")[^"]*(")/;
      if (!link.test(html)) throw new Error('index.html has no web-fonts stylesheet link to point at the font setting');
      return html.replace(link, (_match, before: string, after: string) => before + escaped + after);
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

// The entry imports the application frame only once it has run, after its own download and
// start-up checks. Hinting the frame's modules in the page lets the browser fetch and compile
// them meanwhile, which matters most on slow phones.
function preloadFrame(): Plugin {
  return {
    name: 'mirel-preload-frame',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler(_html, { bundle, chunk: entry }) {
        if (!bundle) return [];
        const frame = Object.values(bundle).find(
          (output) => output.type === 'chunk' && output.facadeModuleId === `${uiDir}/shell/App.tsx`,
        );
        if (!frame) throw new Error('the build has no chunk for the application frame to preload');
        const files = new Set<string>();
        const visit = (fileName: string) => {
          const output = bundle[fileName];
          if (files.has(fileName) || fileName === entry?.fileName || output?.type !== 'chunk') return;
          files.add(fileName);
          output.imports.forEach(visit);
        };
        visit(frame.fileName);
        return [...files].map((fileName) => ({
          tag: 'link',
          attrs: { rel: 'modulepreload', crossorigin: true, href: `/${fileName}` },
          injectTo: 'head' as const,
        }));
      },
    },
  };
}

export default defineConfig({
  root: uiDir,
  base: '/',
  publicDir: false,
  plugins: [react(), themeScript(), fontStylesheet(), webHeaders(), preloadFrame()],
  build: {
    outDir: fileURLToPath(new URL('./build/web', import.meta.url)),
    emptyOutDir: true,
    target: 'es2022',
    // The host serves every file from memory; no source maps in the shipped build.
    sourcemap: false,
  },
});
