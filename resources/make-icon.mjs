// node make-icon.mjs SVG OUTPUT.ico SIZE... — renders the artwork at each size (32-bit RGBA PNG
// images) and packs them into one Windows icon file.
// node make-icon.mjs SVG OUTPUT.rgba SIZE — the artwork's raw RGBA pixels at one size, rows top down.
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { inflateSync } from 'node:zlib';

const [svgPath, output, ...sizeTexts] = process.argv.slice(2);
const sizes = sizeTexts.map(Number);
const rawPixels = output?.endsWith('.rgba');
if (
  !svgPath ||
  !output ||
  sizes.length === 0 ||
  (rawPixels && sizes.length !== 1) ||
  sizes.some((size) => !(size >= 1 && size <= 256))
) {
  console.error('usage: node make-icon.mjs SVG OUTPUT.ico SIZE... | SVG OUTPUT.rgba SIZE');
  process.exit(2);
}

const svg = readFileSync(svgPath);
const images = sizes.map((size) => {
  const png = execFileSync('rsvg-convert', ['--format=png', `--width=${size}`, `--height=${size}`], { input: svg });
  // 8-bit RGBA, not interlaced.
  if (png.readUInt32BE(16) !== size || png.readUInt32BE(20) !== size || png[24] !== 8 || png[25] !== 6 || png[28] !== 0) {
    throw new Error(`${svgPath}: expected a ${size} x ${size} RGBA image`);
  }
  return { size, png };
});

// The pixels of an 8-bit RGBA PNG: its IDAT chunks inflated, each row unfiltered.
function decodeRgba({ size, png }) {
  const chunks = [];
  for (let at = 8; at < png.length; ) {
    const length = png.readUInt32BE(at);
    if (png.toString('latin1', at + 4, at + 8) === 'IDAT') chunks.push(png.subarray(at + 8, at + 8 + length));
    at += 12 + length;
  }
  const filtered = inflateSync(Buffer.concat(chunks));
  const stride = size * 4;
  if (filtered.length !== size * (stride + 1)) throw new Error(`${svgPath}: unexpected PNG data`);
  const pixels = Buffer.alloc(size * stride);
  for (let y = 0; y < size; y += 1) {
    const filter = filtered[y * (stride + 1)];
    const row = filtered.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; x += 1) {
      const left = x >= 4 ? pixels[y * stride + x - 4] : 0;
      const up = y > 0 ? pixels[(y - 1) * stride + x] : 0;
      const upLeft = x >= 4 && y > 0 ? pixels[(y - 1) * stride + x - 4] : 0;
      let predicted = 0;
      if (filter === 1) predicted = left;
      else if (filter === 2) predicted = up;
      else if (filter === 3) predicted = (left + up) >> 1;
      else if (filter === 4) {
        const p = left + up - upLeft;
        const [pa, pb, pc] = [Math.abs(p - left), Math.abs(p - up), Math.abs(p - upLeft)];
        predicted = pa <= pb && pa <= pc ? left : pb <= pc ? up : upLeft;
      } else if (filter !== 0) throw new Error(`${svgPath}: unknown PNG filter ${filter}`);
      pixels[y * stride + x] = (row[x] + predicted) & 0xff;
    }
  }
  return pixels;
}

if (rawPixels) {
  writeFileSync(output, decodeRgba(images[0]));
  process.exit(0);
}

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
