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
// them meanwhile, which matters most on slow phones. Each layout only where the screen fits it
// (the width of MOBILE_WIDTH_QUERY in ui/shell/useMediaQuery.ts).
const START_MODULES = ['shell/App.tsx', 'shell/ToastArea.tsx', 'shell/cloudSetup.ts'].map((path) => `${uiDir}/${path}`);
const NARROW_START_MODULES = [`${uiDir}/shell/MobileLayout.tsx`];
const NARROW_MEDIA = '(max-width: 768px)';
const WIDE_START_MODULES = [`${uiDir}/shell/DesktopLayout.tsx`];
const WIDE_MEDIA = '(min-width: 769px)';

// Start-up fetches few files: on a slow phone each request costs the page's thread several
// milliseconds before anything of it runs. What the frame needs (beyond the entry's own
// modules) goes into one chunk, and what each layout adds into one more; rolldown would
// otherwise split them by which of the app's lazy parts share each module, into dozens of
// small files. The closures are taken from the module graph once it is built.
function startChunks() {
  const entryId = `${uiDir}/main.tsx`;
  let frame = new Set<string>();
  let narrow = new Set<string>();
  let wide = new Set<string>();
  const plugin: Plugin = {
    name: 'mirel-start-chunks',
    apply: 'build',
    buildEnd() {
      const closure = (roots: string[], outside: Set<string>) => {
        const found = new Set<string>();
        const visit = (id: string) => {
          if (found.has(id) || outside.has(id)) return;
          const info = this.getModuleInfo(id);
          if (!info) return;
          found.add(id);
          info.importedIds.forEach(visit);
        };
        roots.forEach(visit);
        return found;
      };
      const entry = closure([entryId], new Set());
      const shell = closure(START_MODULES, entry);
      const outside = new Set([...entry, ...shell]);
      const narrowAll = closure(NARROW_START_MODULES, outside);
      const wideAll = closure(WIDE_START_MODULES, outside);
      // What both layouts use goes with the frame.
      const both = [...narrowAll].filter((id) => wideAll.has(id));
      frame = new Set([...shell, ...both]);
      narrow = new Set([...narrowAll].filter((id) => !frame.has(id)));
      wide = new Set([...wideAll].filter((id) => !frame.has(id)));
    },
  };
  const groups = [
    { name: 'frame', test: (id: string) => frame.has(id), includeDependenciesRecursively: false },
    { name: 'narrow', test: (id: string) => narrow.has(id), includeDependenciesRecursively: false },
    { name: 'wide', test: (id: string) => wide.has(id), includeDependenciesRecursively: false },
  ];
  return { plugin, groups };
}

const startChunkGroups = startChunks();

function preloadStartModules(): Plugin {
  return {
    name: 'mirel-preload-start-modules',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler(_html, { bundle, chunk: entry }) {
        if (!bundle) return [];
        // The entry's own imports are hinted by the build already.
        const always = new Set<string>(entry?.imports ?? []);
        /** The files of `ids` and what they import, leaving out the entry and what `seen` holds. */
        const filesOf = (ids: string[], seen: Set<string>) => {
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
            // The start chunks hold these modules among others, so look for the one that holds it.
            const chunk = Object.values(bundle).find((output) => output.type === 'chunk' && output.moduleIds.includes(id));
            if (!chunk) throw new Error(`the build has no chunk for ${id} to preload`);
            visit(chunk.fileName);
          }
          return { scripts, styles: styles.filter((css) => !seen.has(css) && seen.add(css)) };
        };
        const links = ({ scripts, styles }: { scripts: string[]; styles: string[] }, media?: string) => [
          ...styles.map((file) => ({ rel: 'preload', as: 'style', href: `/${file}` })),
          ...scripts.map((file) => ({ rel: 'modulepreload', href: `/${file}` })),
        ].map((attrs) => ({ tag: 'link', attrs: { ...attrs, crossorigin: true, ...(media ? { media } : {}) }, injectTo: 'head' as const }));
        // A file both layouts import is hinted for each, under its own media query.
        return [
          ...links(filesOf(START_MODULES, always)),
          ...links(filesOf(NARROW_START_MODULES, new Set(always)), NARROW_MEDIA),
          ...links(filesOf(WIDE_START_MODULES, new Set(always)), WIDE_MEDIA),
        ];
      },
    },
  };
}

export default defineConfig({
  root: uiDir,
  base: '/',
  publicDir: false,
  plugins: [react(), themeScript(), fontStylesheet(), webHeaders(), startChunkGroups.plugin, preloadStartModules()],
  build: {
    outDir: fileURLToPath(new URL('./build/web', import.meta.url)),
    emptyOutDir: true,
    target: 'es2022',
    // The host serves every file from memory; no source maps in the shipped build.
    sourcemap: false,
    rolldownOptions: {
      // The start groups leave the modules they capture importing from where they are (the
      // entry's React among them); the entry may then export more than main.tsx itself does.
      preserveEntrySignatures: 'allow-extension',
      output: { codeSplitting: { groups: startChunkGroups.groups } },
    },
  },
});
