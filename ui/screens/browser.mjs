// Debian's Chromium driven by playwright-core; no browser is ever downloaded. Playwright starts
// it with a fresh, empty profile folder of its own (--user-data-dir) and removes it on close.
// Without partial raster a screenshot's pixels do not depend on which tiles were repainted
// before it, so two runs of the same state give the same picture.
import { chromium } from 'playwright-core';

export function launchBrowser() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium',
    headless: true,
    args: [
      '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--disable-partial-raster',
    ],
  });
}
