const UNITS = ['B', 'KB', 'MB', 'GB'] as const;

// One formatter per fraction width; the default rounding mode of Intl is half away from zero.
const WHOLE = new Intl.NumberFormat('pl-PL', { maximumFractionDigits: 0 });
const ONE_DECIMAL = new Intl.NumberFormat('pl-PL', { maximumFractionDigits: 1 });

export function clampPercent(value: number): number {
  if (typeof value !== 'number' || !Number.isFinite(value)) return 0;
  return Math.min(100, Math.max(0, value));
}

/** The screen's whole percentage: halves round upward. */
export function roundPercent(value: number): number {
  return Math.round(value);
}

export function formatBytes(bytes: number): string {
  if (typeof bytes !== 'number' || !Number.isFinite(bytes) || bytes <= 0) return '0 MB';
  const unit = Math.min(UNITS.length - 1, Math.max(0, Math.floor(Math.log(bytes) / Math.log(1024))));
  const value = bytes / 1024 ** unit;
  const format = unit >= 2 ? ONE_DECIMAL : WHOLE;
  return `${format.format(value)} ${UNITS[unit]}`;
}

export function formatSpeed(bytesPerSecond: number): string {
  return `${formatBytes(bytesPerSecond)}/s`;
}

export function formatTimeLeft(totalBytes: number, downloadedBytes: number, bytesPerSecond: number): string {
  if (!(bytesPerSecond > 0) || !(totalBytes > downloadedBytes)) return '—';
  const seconds = Math.ceil((totalBytes - downloadedBytes) / bytesPerSecond);
  if (!Number.isFinite(seconds)) return '—';
  return seconds < 60 ? `${seconds} sek.` : `${Math.ceil(seconds / 60)} min`;
}
