import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';

export interface RenderedImage {
  fileName: string;
  png: Uint8Array;
}

// The page's own artwork: SVG sources in this folder, PNG files in the build output.
const IMAGES = [
  { source: 'talvoren-logo.svg', fileName: 'talvoren-logo.png', width: 500, height: 125 },
  { source: 'icon-app.svg', fileName: 'icon-app.png', width: 512, height: 512 },
  { source: 'icon-white.svg', fileName: 'icon-white.png', width: 512, height: 512 },
  { source: 'icon-black.svg', fileName: 'icon-black.png', width: 512, height: 512 },
];

const RGBA_COLOUR_TYPE = 6;

function checkPng(png: Uint8Array, width: number, height: number, fileName: string): void {
  const view = new DataView(png.buffer, png.byteOffset, png.byteLength);
  const ok =
    png.length > 26 &&
    view.getUint32(0) === 0x89504e47 &&
    view.getUint32(16) === width &&
    view.getUint32(20) === height &&
    png[25] === RGBA_COLOUR_TYPE;
  if (!ok) throw new Error(`${fileName}: expected a ${width} x ${height} RGBA PNG`);
}

export function renderArtwork(): RenderedImage[] {
  return IMAGES.map(({ source, fileName, width, height }) => {
    const svg = readFileSync(resolve(__dirname, source));
    const png = new Uint8Array(
      execFileSync('rsvg-convert', ['--format=png', `--width=${width}`, `--height=${height}`], { input: svg }),
    );
    checkPng(png, width, height, fileName);
    return { fileName, png };
  });
}
