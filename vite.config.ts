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

// What the entry imports at start-up, once it has run: after its own download and start-up
// checks. Hinting these modules and their styles in the page lets the browser fetch and compile
// them meanwhile, which matters most on slow phones. The narrow-screen layout only where the
// screen is narrow (the width of MOBILE_WIDTH_QUERY in ui/shell/useMediaQuery.ts).
const START_MODULES = ['shell/App.tsx', 'shell/ToastArea.tsx', 'shell/cloudSetup.ts'].map((path) => `${uiDir}/${path}`);
const NARROW_START_MODULES = [`${uiDir}/shell/MobileLayout.tsx`];
const NARROW_MEDIA = '(max-width: 768px)';

function preloadStartModules(): Plugin {
  return {
    name: 'mirel-preload-start-modules',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler(_html, { bundle, chunk: entry }) {
        if (!bundle) return [];
        const seen = new Set<string>();
        /** The files of `ids` and what they import, leaving out the entry and what is already hinted. */
        const filesOf = (ids: string[]) => {
          const scripts: string[] = [];
          const styles: string[] = [];
          const visit = (fileName: string) => {
            const output = bundle[fileName];
            if (seen.has(fileName) || fileName === entry?.fileName || output?.type !== 'chunk') return;
            seen.add(fileName);
            scripts.push(fileName);
            output.viteMetadata?.importedCss.forEach((css) => styles.push(css));
            output.imports.forEach(visit);
          };
          for (const id of ids) {
            const chunk = Object.values(bundle).find((output) => output.type === 'chunk' && output.facadeModuleId === id);
            if (!chunk) throw new Error(`the build has no chunk for ${id} to preload`);
            visit(chunk.fileName);
          }
          return { scripts, styles: styles.filter((css) => !seen.has(css) && seen.add(css)) };
        };
        const links = ({ scripts, styles }: { scripts: string[]; styles: string[] }, media?: string) => [
          ...styles.map((file) => ({ rel: 'preload', as: 'style', href: `/${file}` })),
          ...scripts.map((file) => ({ rel: 'modulepreload', href: `/${file}` })),
        ].map((attrs) => ({ tag: 'link', attrs: { ...attrs, crossorigin: true, ...(media ? { media } : {}) }, injectTo: 'head' as const }));
        return [...links(filesOf(START_MODULES)), ...links(filesOf(NARROW_START_MODULES), NARROW_MEDIA)];
      },
    },
  };
}

export default defineConfig({
  root: uiDir,
  base: '/',
  publicDir: false,
  plugins: [react(), themeScript(), fontStylesheet(), webHeaders(), preloadStartModules()],
  build: {
    outDir: fileURLToPath(new URL('./build/web', import.meta.url)),
    emptyOutDir: true,
    target: 'es2022',
    // The host serves every file from memory; no source maps in the shipped build.
    sourcemap: false,
  },
});
