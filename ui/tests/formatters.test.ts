import { describe, expect, it } from 'vitest';
import { clampPercent, formatBytes, formatSpeed, formatTimeLeft, roundPercent } from '../src/installer/formatters';

const MB = 1024 * 1024;
const GB = 1024 * MB;

describe('formatBytes', () => {
  it.each([
    [0, '0 MB'],
    [-1, '0 MB'],
    [Number.NaN, '0 MB'],
    [Number.POSITIVE_INFINITY, '0 MB'],
    [5, '5 B'],
    [1023, '1023 B'],
    [1024, '1 KB'],
    [2.5 * 1024, '3 KB'], // half-way rounds away from zero
    [1048575, '1024 KB'],
    [MB, '1 MB'],
    [1572864, '1,5 MB'],
    [1.25 * MB, '1,3 MB'],
    [1.75 * MB, '1,8 MB'],
    [1.04 * MB, '1 MB'], // trailing zero dropped
    [714 * MB, '714 MB'],
    [1342177280, '1,3 GB'],
    [1.5 * GB, '1,5 GB'],
    [5000 * GB, '5000 GB'], // no unit past GB
  ])('%s bytes → %s', (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });

  it('writes a speed with /s', () => {
    expect(formatSpeed(8912896)).toBe('8,5 MB/s');
    expect(formatSpeed(0)).toBe('0 MB/s');
  });
});

describe('formatTimeLeft', () => {
  it.each([
    ['59 s left', 159, 100, 1, '59 sek.'],
    ['60 s left', 160, 100, 1, '1 min'],
    ['61 s left', 161, 100, 1, '2 min'],
    ['a fraction of a second rounds up', 1000, 999, 10, '1 sek.'],
    ['download complete', 100, 100, 5, '—'],
    ['more downloaded than total', 100, 120, 5, '—'],
    ['no speed', 200, 100, 0, '—'],
    ['negative speed', 200, 100, -4, '—'],
    ['speed not a number', 200, 100, Number.NaN, '—'],
  ])('%s', (_case, total, downloaded, speed, text) => {
    expect(formatTimeLeft(total, downloaded, speed)).toBe(text);
  });
});

describe('clampPercent and the shown percentage', () => {
  it.each([
    [150, 100],
    [-3, 0],
    [Number.NaN, 0],
    [Number.POSITIVE_INFINITY, 0],
    [42.4, 42.4],
    [100, 100],
  ])('clampPercent(%s) = %s', (value, clamped) => {
    expect(clampPercent(value)).toBe(clamped);
  });

  it('rounds halves upward', () => {
    expect([0.5, 1.5, 2.4, 99.5].map(roundPercent)).toEqual([1, 2, 2, 100]);
  });
});
