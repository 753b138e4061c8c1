import { resolve } from 'node:path';
import { defineConfig } from 'vitest/config';
import type { Plugin } from 'vite';
import { renderArtwork } from './artwork/render';

// The page's output belongs to the build tree; `--outDir` or TALVOREN_UI_OUT_DIR overrides it.
const outDir = process.env.TALVOREN_UI_OUT_DIR ?? resolve(__dirname, '../build/ui');

// Same build setting (and default) as the native side's TALVOREN_MANIFEST_URL.
const manifestUrl = process.env.TALVOREN_MANIFEST_URL ?? 'https://launcher.talvoren.pl/manifest.json';

function artwork(): Plugin {
  return {
    name: 'talvoren-artwork',
    apply: 'build',
    generateBundle() {
      for (const image of renderArtwork()) {
        this.emitFile({ type: 'asset', fileName: image.fileName, source: image.png });
      }
    },
  };
}

export default defineConfig({
  plugins: [artwork()],
  esbuild: { jsx: 'automatic', jsxImportSource: 'preact' },
  define: { __TALVOREN_MANIFEST_URL__: JSON.stringify(manifestUrl) },
  publicDir: false,
  build: {
    outDir,
    emptyOutDir: true,
    assetsDir: 'assets',
    // Fonts and images stay separate files: the window serves only what it embeds.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    target: 'es2022',
  },
  test: {
    include: ['tests/**/*.test.{ts,tsx}'],
    environment: 'node',
  },
});
