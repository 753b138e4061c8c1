// node make-icon.mjs SVG OUTPUT.ico SIZE... — renders the artwork at each size (32-bit RGBA PNG
// images) and packs them into one Windows icon file.
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';

const [svgPath, output, ...sizeTexts] = process.argv.slice(2);
const sizes = sizeTexts.map(Number);
if (!svgPath || !output || sizes.length === 0 || sizes.some((size) => !(size >= 1 && size <= 256))) {
  console.error('usage: node make-icon.mjs SVG OUTPUT.ico SIZE...');
  process.exit(2);
}

const svg = readFileSync(svgPath);
const images = sizes.map((size) => {
  const png = execFileSync('rsvg-convert', ['--format=png', `--width=${size}`, `--height=${size}`], { input: svg });
  if (png.readUInt32BE(16) !== size || png.readUInt32BE(20) !== size || png[25] !== 6) {
    throw new Error(`${svgPath}: expected a ${size} x ${size} RGBA image`);
  }
  return { size, png };
});

// The icon directory, one 16-byte entry per image, then the images.
const header = Buffer.alloc(6 + 16 * images.length);
header.writeUInt16LE(0, 0);
header.writeUInt16LE(1, 2);
header.writeUInt16LE(images.length, 4);
let offset = header.length;
images.forEach(({ size, png }, index) => {
  const entry = 6 + 16 * index;
  header.writeUInt8(size === 256 ? 0 : size, entry);
  header.writeUInt8(size === 256 ? 0 : size, entry + 1);
  header.writeUInt8(0, entry + 2);
  header.writeUInt8(0, entry + 3);
  header.writeUInt16LE(1, entry + 4);
  header.writeUInt16LE(32, entry + 6);
  header.writeUInt32LE(png.length, entry + 8);
  header.writeUInt32LE(offset, entry + 12);
  offset += png.length;
});
writeFileSync(output, Buffer.concat([header, ...images.map(({ png }) => png)]));
