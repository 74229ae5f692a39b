/// <reference types="vitest/config" />
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';
import { defineConfig, type Plugin } from 'vite';

const here = import.meta.dirname;
const FLAG_CODES = ['gb', 'bg', 'es', 'br', 'de', 'fr', 'ru', 'cn', 'tr', 'pl'];

function filesUnder(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? filesUnder(path) : [path];
  });
}

// The shell serves "/public/…" and "/icons/…" beside "/assets/…": copy those trees into the
// build under those names, with the icon font and the language flags taken from their packages.
function staticTrees(): Plugin {
  const entries = (): Array<[string, string]> => {
    const out: Array<[string, string]> = [];
    for (const file of filesUnder(join(here, 'public'))) out.push([`public/${relative(join(here, 'public'), file)}`, file]);
    for (const code of FLAG_CODES) out.push([`public/flags/${code}.svg`, join(here, 'node_modules/flag-icons/flags/4x3', `${code}.svg`)]);
    const font = join(here, 'node_modules/bootstrap-icons/font');
    out.push(['icons/bootstrap-icons.css', join(font, 'bootstrap-icons.min.css')]);
    for (const f of ['bootstrap-icons.woff2', 'bootstrap-icons.woff']) out.push([`icons/fonts/${f}`, join(font, 'fonts', f)]);
    return out;
  };
  return {
    name: 'kestrova-static-trees',
    generateBundle() {
      for (const [fileName, source] of entries()) this.emitFile({ type: 'asset', fileName, source: readFileSync(source) });
    },
    configureServer(server) {
      const table = new Map(entries().map(([name, file]) => [`/${name}`, file]));
      server.middlewares.use((req, res, next) => {
        const file = table.get((req.url ?? '').split('?')[0] ?? '');
        if (!file) return next();
        res.end(readFileSync(file));
      });
    },
  };
}

export default defineConfig({
  base: '/',
  publicDir: false,
  plugins: [staticTrees()],
  esbuild: { jsx: 'automatic' },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // Everything is served from the embedded scheme; keep assets as files, never inlined data URLs.
    assetsInlineLimit: 0,
    sourcemap: false,
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}'],
    setupFiles: ['src/test/setup.ts'],
    // The suite shares the machine with native builds; slow is not wrong here.
    testTimeout: 30000,
  },
});
