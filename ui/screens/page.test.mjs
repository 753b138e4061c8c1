// Screen tests: the built page in Debian's Chromium, in demonstration mode and with a scripted host.
import assert from 'node:assert/strict';
import { mkdirSync, readdirSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import { launchBrowser } from './browser.mjs';
import { pageSetup } from './pageSetup.mjs';
import { startServer } from './server.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const pageDir = resolve(process.env.TALVOREN_UI_OUT_DIR ?? join(here, '../../build/ui'));
const shotsDir = resolve(process.env.TALVOREN_UI_SCREENS_DIR ?? join(here, '../../build/ui-screens'));
const MANIFEST_ORIGIN = new URL(process.env.TALVOREN_MANIFEST_URL ?? 'https://launcher.talvoren.pl/manifest.json').origin;
const FRAME_MS = 1400;
const CANCELLED = 'Instalacja została anulowana.';

let server;
let browser;

before(async () => {
  mkdirSync(shotsDir, { recursive: true });
  server = await startServer(pageDir, MANIFEST_ORIGIN);
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.close();
});

/** Opens the page; `host` gives it the scripted host object, otherwise it is a demonstration. */
async function openPage({ width = 1240, height = 760, host = false, inspection = null, refuseListeners = false, reducedMotion = 'no-preference', blockLogo = false } = {}) {
  const context = await browser.newContext({ viewport: { width, height }, reducedMotion });
  const page = await context.newPage();
  const problems = [];
  if (blockLogo) await page.route('**/talvoren-logo.png', (route) => route.abort());
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('response', (response) => {
    if (response.status() >= 400 && !response.url().endsWith('/favicon.ico')) {
      problems.push(`${response.status()} ${response.url()}`);
    }
  });
  page.on('requestfailed', (request) => {
    if (!(blockLogo && request.url().endsWith('/talvoren-logo.png'))) problems.push(`failed ${request.url()}`);
  });
  await page.clock.install();
  await page.addInitScript(pageSetup, { host, inspection, refuseListeners });
  await page.goto(server.url);
  await page.evaluate(() => document.fonts.ready);
  return {
    page,
    async close() {
      const violations = await page.evaluate(() => window.__violations);
      assert.deepEqual(violations, [], 'content security policy violations');
      assert.deepEqual(problems, [], 'errors while loading or running the page');
      await context.close();
    },
  };
}

const text = (page, selector) => page.locator(selector).innerText();
const box = (page, selector) => page.locator(selector).first().boundingBox();
const style = (page, selector, property) =>
  page.locator(selector).first().evaluate((element, name) => getComputedStyle(element)[name], property);

async function shot(page, name, options = {}) {
  await page.screenshot({ path: join(shotsDir, `${name}.png`), animations: 'disabled', ...options });
}

/** The panel's texts for one status. */
async function assertPanel(page, { pill, headline, detail, hint, button, ring }) {
  assert.equal(await text(page, '.status-pill'), pill);
  assert.equal(await text(page, '#progress-heading'), headline);
  if (detail !== undefined) assert.equal(await text(page, '.progress-copy__detail'), detail);
  assert.equal(await text(page, '.installation-panel__hint'), hint);
  assert.equal(await text(page, '.installation-panel__actions .button'), button);
  if (ring !== undefined) {
    assert.equal(await page.getAttribute('.progress-orbit', 'aria-valuenow'), String(ring));
    assert.equal(await text(page, '.progress-orbit__center strong'), `${ring}%`);
  }
}

async function figures(page) {
  return page.locator('.transfer-stats > div').evaluateAll((items) =>
    items.map((item) => [item.querySelector('dt').textContent, item.querySelector('dd').textContent]),
  );
}

const stageStates = (page) =>
  page.locator('.stage').evaluateAll((rows) => rows.map((row) => row.className.replace('stage stage--', '')));

describe('build output', () => {
  it('holds exactly the files the window embeds', () => {
    const files = readdirSync(pageDir, { recursive: true, withFileTypes: true })
      .filter((entry) => entry.isFile())
      .map((entry) => relative(pageDir, join(entry.parentPath ?? entry.path, entry.name)))
      .sort();
    const fonts = [];
    for (const subset of ['latin', 'latin-ext']) {
      for (const weight of [400, 600, 700]) {
        for (const format of ['woff2', 'woff']) fonts.push(new RegExp(`^assets/readex-pro-${subset}-${weight}-normal-[\\w-]{8}\\.${format}$`));
      }
    }
    const expected = [
      /^index\.html$/, /^assets\/index-[\w-]{8}\.js$/, /^assets\/index-[\w-]{8}\.css$/,
      /^talvoren-logo\.png$/, /^icon-app\.png$/, /^icon-white\.png$/, /^icon-black\.png$/, ...fonts,
    ];
    assert.equal(files.length, expected.length, files.join('\n'));
    for (const pattern of expected) assert.ok(files.some((file) => pattern.test(file)), `missing ${pattern}`);
  });
});

describe('demonstration mode at 1240 × 760', () => {
  it('shows the ready screen in the compact-height layout and plays the demonstration', async () => {
    const { page, close } = await openPage();

    assert.equal((await box(page, '.titlebar')).height, 64);
    assert.equal(await page.locator('.sidebar__intro h2 + p').isVisible(), false);
    assert.equal(await page.locator('.sidebar__intro h2').isVisible(), true);
    assert.equal(await page.getAttribute('.titlebar', 'data-drag-region'), '');
    assert.equal(await page.getAttribute('.brand', 'data-drag-region'), '');
    assert.equal(await page.locator('.titlebar__actions').count(), 0);
    assert.equal(await text(page, '.demo-banner'), 'Tryb demonstracyjny. Podgląd nie pobiera ani nie instaluje plików.');
    assert.equal(await text(page, '.page-heading p:last-child'), 'Przygotuj się do powrotu w kilku prostych krokach.');
    assert.equal(await text(page, '.system-status p'), 'Sprawdzanie systemu dostępne w aplikacji Windows.');
    assert.equal(await page.locator('.transfer-panel').count(), 0);
    assert.equal(await text(page, '.stage-list__counter'), '0 / 6');
    await assertPanel(page, {
      pill: 'Gotowy do rozpoczęcia', headline: 'Przygotuj się do gry',
      detail: 'Launcher sprawdzi instalację GTA:SA i MTA:SA 1.6, a następnie bezpiecznie pobierze zasoby serwera.',
      hint: 'Zobacz, jak przebiega przygotowanie gry.', button: 'Uruchom demonstrację', ring: 0,
    });
    // The window never scrolls: everything ends inside it.
    assert.equal(await page.evaluate(() => document.scrollingElement.scrollHeight), 760);
    assert.ok((await box(page, '.help-panel')).y + (await box(page, '.help-panel')).height <= 760);
    assert.equal(await style(page, '.stage__icon svg', 'strokeWidth'), '1.65px');
    const fonts = await page.evaluate(() =>
      [...document.fonts].filter((face) => face.family.includes('Readex Pro') && face.status === 'loaded').length,
    );
    assert.ok(fonts >= 4, `Readex Pro faces loaded: ${fonts}`);
    await shot(page, 'demo-ready');

    await page.click('.installation-panel__actions .button');
    await page.clock.runFor(2 * FRAME_MS);
    await assertPanel(page, {
      pill: 'Instalacja w toku', headline: 'Pobieranie MTA:SA 1.6', detail: 'mta-sa-1.6-client.exe',
      hint: 'Pozostaw launcher otwarty do zakończenia operacji.', button: 'Anuluj instalację', ring: 43,
    });
    assert.deepEqual(await figures(page), [['Pobrano', '78,6 MB / 126 MB'], ['Prędkość', '8,5 MB/s'], ['Pozostało', '6 sek.']]);
    assert.equal(await text(page, '.linear-progress__label strong'), '62%');
    assert.deepEqual(await stageStates(page), ['done', 'done', 'active', 'pending', 'pending', 'pending']);
    assert.equal(await page.getAttribute('.stage--active', 'aria-current'), 'step');
    assert.equal(await style(page, '.status-pill .spin', 'animationName'), 'spin');
    assert.match(await page.getAttribute('.installation-panel__actions .button', 'class'), /button--secondary/);
    await shot(page, 'demo-downloading');

    await page.clock.runFor(4 * FRAME_MS);
    await assertPanel(page, {
      pill: 'Instalacja ukończona', headline: 'Podgląd instalacji zakończony',
      detail: 'To był przykładowy przebieg. Żadne pliki ani skróty nie zostały utworzone.',
      hint: 'Możesz ponownie obejrzeć cały przebieg.', button: 'Powtórz demonstrację', ring: 100,
    });
    assert.equal(await text(page, '.stage-list__counter'), '6 / 6');
    await shot(page, 'demo-complete');
    await close();
  });
});

// The scripted host's side of a run.
const manifest = (stages) => ({
  release: '2026.05.1',
  stages: stages.map(([id, title, kind = 'process_items']) => ({ id, title, description: '', action: { kind }, items: [] })),
});
const MANIFEST = manifest([
  ['environment', 'Weryfikacja', 'inspect_mta'],
  ['gta', 'Grand Theft Auto: San Andreas', 'provision_gta'],
  ['mta', 'Instalacja MTA:SA 1.6', 'ensure_mta'],
  ['resources', 'Zasoby Talvoren', 'process_items'],
  ['integrity', 'Weryfikacja plików', 'verify_repository'],
  ['shortcut', 'Skrót na pulpicie', 'desktop_shortcut'],
]);
const progress = (values) => ({
  stageId: 'environment', phase: 'checking', title: '', detail: '', downloadedBytes: 0, totalBytes: 0,
  speedBytesPerSecond: 0, itemProgress: 0, overallProgress: 0, ...values,
});
const emit = (page, event, payload) => page.evaluate(([name, value]) => window.__fake.emit(name, value), [event, payload]);
const settle = (page, command, ok, value) =>
  page.evaluate(([name, success, answer]) => window.__fake.settle(name, success, answer), [command, ok, value]);
const calls = (page) => page.evaluate(() => window.__fake.calls);
const button = '.installation-panel__actions .button';

describe('with the launcher host at 1240 × 760', () => {
  it('follows a run through downloading, cancelled, error and complete', async () => {
    const { page, close } = await openPage({
      host: true,
      inspection: { gtaInstalled: true, gtaPath: 'C:\\Games\\GTA San Andreas', mtaInstalled: true, mtaCompatible: true, mtaVersion: '1.6', mtaPath: 'C:\\MTA' },
    });
    await page.locator(`${button}:not([disabled])`).waitFor();
    assert.equal(await page.locator('.demo-banner').count(), 0);
    assert.deepEqual(await page.locator('.titlebar__actions button').evaluateAll((buttons) =>
      buttons.map((b) => [b.getAttribute('aria-label'), b.hasAttribute('data-drag-region')])),
    [['Minimalizuj okno', false], ['Zamknij launcher', false]]);
    assert.equal(await text(page, '.system-status p'), 'MTA:SA 1.6 — wersja zgodna');
    await assertPanel(page, {
      pill: 'Gotowy do rozpoczęcia', headline: 'Przygotuj się do gry',
      hint: 'Launcher automatycznie przeprowadzi Cię przez kolejne etapy.', button: 'Rozpocznij instalację', ring: 0,
    });
    await shot(page, 'host-ready');

    // Downloading.
    await page.click(button);
    const run = (await calls(page)).filter((call) => call.command === 'run_installation');
    assert.equal(run.length, 1);
    assert.match(run[0].args.manifestUrl, new RegExp(`^${MANIFEST_ORIGIN.replaceAll('.', '\\.')}/manifest\\.json\\?v=\\d+$`));
    await emit(page, 'manifest-ready', MANIFEST);
    await emit(page, 'launcher-progress', progress({
      stageId: 'resources', phase: 'downloading', title: 'Pobieranie zasobów Talvoren', detail: 'talvoren-assets-v4.zip',
      downloadedBytes: 0, totalBytes: 1342177280, speedBytesPerSecond: 0, itemProgress: 0, overallProgress: 50,
    }));
    assert.deepEqual(await figures(page), [['Pobrano', '0 MB / 1,3 GB'], ['Prędkość', '—'], ['Pozostało', '—']]);
    await emit(page, 'launcher-progress', progress({
      stageId: 'resources', phase: 'downloading', title: 'Pobieranie zasobów Talvoren', detail: 'talvoren-assets-v4.zip',
      downloadedBytes: 536870912, totalBytes: 1342177280, speedBytesPerSecond: 10485760, itemProgress: 40, overallProgress: 58.5,
    }));
    await assertPanel(page, {
      pill: 'Instalacja w toku', headline: 'Pobieranie zasobów Talvoren', detail: 'talvoren-assets-v4.zip',
      hint: 'Pozostaw launcher otwarty do zakończenia operacji.', button: 'Anuluj instalację', ring: 59,
    });
    assert.deepEqual(await figures(page), [['Pobrano', '512 MB / 1,3 GB'], ['Prędkość', '10 MB/s'], ['Pozostało', '2 min']]);
    assert.equal(await page.getAttribute('.status-pill + [role]', 'role'), 'status');
    await shot(page, 'host-downloading');

    // Cancelling, then cancelled with the paused row.
    await page.click(button);
    assert.equal((await calls(page)).filter((call) => call.command === 'cancel_installation').length, 1);
    await assertPanel(page, {
      pill: 'Zatrzymywanie instalacji', headline: 'Kończymy bieżącą operację',
      detail: 'Poczekaj na potwierdzenie zatrzymania, zanim rozpoczniesz ponownie.',
      hint: 'Pozostaw launcher otwarty do zakończenia operacji.', button: 'Zatrzymywanie…',
    });
    assert.equal(await page.locator(button).isDisabled(), true);
    assert.deepEqual((await figures(page)).map(([, value]) => value).slice(1), ['—', '—']);
    await settle(page, 'run_installation', false, CANCELLED);
    await page.locator('.installation-panel--cancelled').waitFor();
    await assertPanel(page, {
      pill: 'Instalacja anulowana', headline: 'Instalacja została zatrzymana',
      detail: 'Możesz rozpocząć ponownie. Launcher jeszcze raz sprawdzi potrzebne pliki.',
      hint: 'Launcher automatycznie przeprowadzi Cię przez kolejne etapy.', button: 'Rozpocznij ponownie', ring: 59,
    });
    assert.deepEqual(await stageStates(page), ['done', 'done', 'done', 'paused', 'pending', 'pending']);
    assert.equal(await text(page, '.stage--paused .stage__status'), 'Zatrzymano');
    assert.equal(await page.getAttribute('.stage--paused', 'aria-current'), 'step');
    assert.equal(await text(page, '.stage-list__counter'), '3 / 6');
    await shot(page, 'host-cancelled');

    // A failure.
    await page.click(button);
    await emit(page, 'manifest-ready', MANIFEST);
    await emit(page, 'launcher-progress', progress({
      stageId: 'mta', phase: 'verifying', title: 'Weryfikowanie instalatora', detail: 'mta-sa-1.6-client.exe', itemProgress: 100, overallProgress: 41,
    }));
    const failure = 'Podpis instalatora „mta-sa-1.6-client.exe” nie pochodzi od oczekiwanego wydawcy.';
    await settle(page, 'run_installation', false, failure);
    await page.locator('.installation-panel--error').waitFor();
    await assertPanel(page, {
      pill: 'Instalacja przerwana', headline: 'Nie udało się ukończyć instalacji', detail: failure,
      hint: 'Launcher automatycznie przeprowadzi Cię przez kolejne etapy.', button: 'Spróbuj ponownie', ring: 41,
    });
    assert.equal(await page.getAttribute('.status-pill + [role]', 'role'), 'alert');
    assert.deepEqual(await stageStates(page), ['done', 'done', 'error', 'pending', 'pending', 'pending']);
    assert.equal(await text(page, '.stage--error .stage__status'), 'Błąd');
    assert.equal(await style(page, '.progress-orbit__value', 'stroke'), 'rgb(241, 167, 167)');
    await shot(page, 'host-error');

    // Complete.
    await page.click(button);
    await emit(page, 'launcher-progress', progress({ stageId: 'shortcut', phase: 'complete', title: 'Skrót', overallProgress: 97 }));
    await settle(page, 'run_installation', true, null);
    await page.locator('.installation-panel--complete').waitFor();
    await assertPanel(page, {
      pill: 'Instalacja ukończona', headline: 'Wszystko gotowe. Do zobaczenia w grze!',
      detail: 'Uruchom skrót Talvoren na pulpicie, aby połączyć się z serwerem.',
      hint: 'Pliki są gotowe do gry.', button: 'Sprawdź pliki ponownie', ring: 100,
    });
    assert.equal(await text(page, '.stage-list__counter'), '6 / 6');
    assert.equal(await style(page, '.progress-orbit__value', 'stroke'), 'rgb(155, 214, 184)');
    await shot(page, 'host-complete');

    // Help opens upwards above its summary.
    await page.click('.help-panel summary');
    const summary = await box(page, '.help-panel summary');
    const content = await box(page, '.help-panel__content');
    assert.equal(Math.round(summary.y - (content.y + content.height)), 14);
    assert.equal(await page.locator('.help-panel__content p').count(), 3);
    await shot(page, 'host-help');

    // A refused window operation leaves its line under the title bar.
    await page.click('.titlebar__actions button[aria-label="Minimalizuj okno"]');
    assert.equal(await text(page, '.app-notice'), 'Nie udało się wykonać operacji okna. Spróbuj ponownie.');
    await close();
  });
});

describe('the main button under a double-click', () => {
  const count = async (page, command) => (await calls(page)).filter((call) => call.command === command).length;

  it('starts the run with a double-click and cancels it with a later click', async () => {
    const { page, close } = await openPage({ host: true });
    await page.locator(`${button}:not([disabled])`).waitFor();
    await page.dblclick(button);
    assert.equal(await count(page, 'run_installation'), 1);
    assert.equal(await count(page, 'cancel_installation'), 0, 'the second click cancelled the run');
    assert.equal(await text(page, button), 'Anuluj instalację');
    await page.click(button);
    assert.equal(await count(page, 'cancel_installation'), 1, 'a new click cancels');
    assert.equal(await text(page, button), 'Zatrzymywanie…');
    await settle(page, 'run_installation', false, CANCELLED);
    await page.locator('.installation-panel--cancelled').waitFor();
    // A triple click starts the next run the same way.
    await page.click(button, { clickCount: 3 });
    assert.equal(await count(page, 'run_installation'), 2);
    assert.equal(await count(page, 'cancel_installation'), 1);
    assert.equal(await text(page, button), 'Anuluj instalację');
    await close();
  });

  it('starts and cancels from the keyboard', async () => {
    const { page, close } = await openPage({ host: true });
    await page.locator(`${button}:not([disabled])`).waitFor();
    await page.focus(button);
    await page.keyboard.press('Enter');
    assert.equal(await count(page, 'run_installation'), 1);
    await page.keyboard.press('Space');
    assert.equal(await count(page, 'cancel_installation'), 1);
    assert.equal(await text(page, button), 'Zatrzymywanie…');
    await close();
  });
});

describe('the help panel', () => {
  const summary = '.help-panel summary';
  const isOpen = (page) => page.locator('.help-panel').evaluate((details) => details.open);
  const focused = (page) => page.evaluate(() => {
    const element = document.activeElement;
    return element === document.body || element === null ? 'nothing' : element.textContent || element.getAttribute('aria-label');
  });
  /** What lies on top at the middle of the selector's element. */
  const onTop = (page, selector) => page.locator(selector).evaluate((element) => {
    const { left, top, width, height } = element.getBoundingClientRect();
    return element.contains(document.elementFromPoint(left + width / 2, top + height / 2));
  });

  it('closes with Escape and frees the button it covers', async () => {
    const { page, close } = await openPage({ host: true });
    await page.locator(`${button}:not([disabled])`).waitFor();
    await page.click(summary);
    assert.equal(await isOpen(page), true);
    assert.equal(await onTop(page, button), false, 'the open panel lies over the button');
    await page.keyboard.press('Escape');
    assert.equal(await isOpen(page), false);
    assert.equal(await focused(page), 'Co warto wiedzieć przed instalacją?');
    await page.click(button);
    assert.equal((await calls(page)).filter((call) => call.command === 'run_installation').length, 1);
    await close();
  });

  it('closes with a click outside it and stays open for a click inside', async () => {
    const { page, close } = await openPage({ host: true });
    await page.click(summary);
    await page.click('.help-panel__content p');
    assert.equal(await isOpen(page), true);
    await page.click('.page-heading h1');
    assert.equal(await isOpen(page), false);
    // Opened and closed again by its own summary, as before.
    await page.click(summary);
    await page.click(summary);
    assert.equal(await isOpen(page), false);
    await close();
  });

  it('lets Tab move on after a pointer click, around the whole page', async () => {
    const { page, close } = await openPage({ host: true });
    await page.locator(`${button}:not([disabled])`).waitFor();
    await page.click(summary);
    const order = [];
    for (let step = 0; step < 4; step += 1) {
      await page.keyboard.press('Tab');
      order.push(await focused(page));
    }
    assert.deepEqual(order, ['Minimalizuj okno', 'Zamknij launcher', 'Rozpocznij instalację', 'Co warto wiedzieć przed instalacją?']);
    await page.keyboard.press('Shift+Tab');
    assert.equal(await focused(page), 'Rozpocznij instalację');
    // Round the other way from the first stop.
    await page.keyboard.press('Tab');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Shift+Tab');
    assert.equal(await focused(page), 'Co warto wiedzieć przed instalacją?');
    // A click on the open panel's text leaves nothing focused, past the last stop.
    await page.click('.help-panel__content p');
    assert.equal(await focused(page), 'nothing');
    await page.keyboard.press('Tab');
    assert.equal(await focused(page), 'Minimalizuj okno');
    // And a click before other stops leaves Tab to the page's own order.
    await page.click('.page-heading h1');
    await page.keyboard.press('Tab');
    assert.equal(await focused(page), 'Rozpocznij instalację');
    await close();
  });
});

describe('without the event channel', () => {
  it('keeps the button disabled and asks for a restart', async () => {
    const { page, close } = await openPage({ host: true, refuseListeners: true });
    await page.locator('.inline-notice').waitFor();
    assert.equal(await text(page, '.inline-notice'), 'Nie można połączyć się z instalatorem. Zamknij i otwórz launcher ponownie.');
    assert.equal(await text(page, '.installation-panel__hint'), 'Oczekiwanie na połączenie z instalatorem.');
    assert.equal(await page.locator('.installation-panel__actions .button').isDisabled(), true);
    // An inspection that answers no record counts as a failed one.
    assert.equal(await text(page, '.system-status p'), 'Nie udało się sprawdzić systemu. Spróbujemy ponownie podczas instalacji.');
    await shot(page, 'host-not-connected');
    await close();
  });
});

describe('narrow window, 700 px wide', () => {
  it('puts the main content above the stage list and draws the ring as a row', async () => {
    const { page, close } = await openPage({ width: 700, height: 760 });
    await page.click('.installation-panel__actions .button');
    await page.clock.runFor(2 * FRAME_MS);

    const main = await box(page, '.main-content');
    const sidebar = await box(page, '.sidebar');
    assert.ok(main.y + main.height <= sidebar.y, 'main content first');
    assert.equal(await style(page, '.progress-orbit svg', 'display'), 'none');
    const caption = await box(page, '.progress-orbit__center > span');
    const number = await box(page, '.progress-orbit__center strong');
    const ring = await box(page, '.progress-orbit');
    assert.ok(caption.x < number.x, 'caption on the left, number on the right');
    assert.ok(Math.abs(ring.width - (await box(page, '.progress-copy')).width) < 1, 'ring as a full-width row');
    assert.equal(await text(page, '.progress-orbit__center strong'), '43%');
    assert.equal(await style(page, '.progress-orbit__center strong', 'fontSize'), '24px');
    const rows = await page.locator('.stage').evaluateAll((items) => items.map((item) => item.getBoundingClientRect().top));
    assert.equal(rows[0], rows[1], 'stage rows in two columns');
    assert.equal(await page.locator('.stage__number').first().isVisible(), false);
    assert.ok(await page.evaluate(() => document.scrollingElement.scrollHeight > window.innerHeight), 'the page scrolls');
    assert.equal((await box(page, '.installation-panel__actions .button')).width,
      (await box(page, '.installation-panel__actions')).width - 48 - 2 * 0);
    await shot(page, 'narrow-downloading', { fullPage: true });
    await close();
  });
});

describe('motion', () => {
  /** The action button's transform while the mouse holds it down. */
  async function pressedTransform(page) {
    await page.hover('.installation-panel__actions .button');
    await page.mouse.down();
    await page.waitForTimeout(400); // past the 0.16 s transition, where there is one
    const transform = await style(page, '.installation-panel__actions .button', 'transform');
    await page.mouse.up();
    return transform;
  }

  it('turns the spinner and scales a pressed button', async () => {
    const { page, close } = await openPage();
    await page.click('.installation-panel__actions .button');
    assert.equal(await style(page, '.status-pill .spin', 'animationName'), 'spin');
    assert.equal(await style(page, '.status-pill .spin', 'animationDuration'), '1s');
    assert.match(await pressedTransform(page), /^matrix\(0\.98/);
    await close();
  });

  it('stands still when the user asks for reduced motion', async () => {
    const { page, close } = await openPage({ reducedMotion: 'reduce' });
    await page.click('.installation-panel__actions .button');
    assert.equal(await style(page, '.status-pill .spin', 'animationName'), 'none');
    assert.equal(await style(page, '.progress-orbit__value', 'transitionDuration'), '0s');
    assert.equal(await style(page, '.installation-panel__actions .button', 'transitionDuration'), '0s');
    assert.equal(await pressedTransform(page), 'none');
    await close();
  });
});

describe('logo', () => {
  it('gives way to the text when the image cannot be loaded', async () => {
    const { page, close } = await openPage({ blockLogo: true });
    await page.locator('.brand__fallback').waitFor();
    assert.equal(await text(page, '.brand'), 'Talvoren');
    assert.equal(await page.locator('.brand img').count(), 0);
    await close();
  });
});

describe('long texts and long stage lists stay inside their places', () => {
  /** Exactly `length` characters of the kind of text the launcher's messages carry. */
  const longText = (start, length = 400) => {
    const words = `${start} C:\\Program Files (x86)\\MTA San Andreas 1.6\\mods\\deathmatch\\resources\\talvoren `
      + 'https://cdn.talvoren.pl/releases/2026.05.1/talvoren-assets-v4.zip (Połączenie zostało zresetowane przez serwer). ';
    return words.repeat(Math.ceil(length / words.length)).slice(0, length);
  };
  const FAILURE = longText('Nie udało się zainstalować pliku:');
  const DETAIL = longText('Pobieranie:');
  const SIZES = [
    { name: '1240x760', width: 1240, height: 760 },
    { name: 'compact-1024x720', width: 1024, height: 720 },
    { name: 'narrow-700x760', width: 700, height: 760, narrow: true },
  ];
  const PANEL_PARTS = [
    '.status-pill', '.progress-copy__text', '.progress-orbit', '.linear-progress__label', '.linear-progress',
    '.transfer-stats', '.inline-notice', '.installation-panel__actions',
  ];
  const TEXT_AREA = '.progress-copy__text';
  const LIST = '.stage-list ol';
  const FOLLOWED = '.stage--active, .stage--paused, .stage--error';
  const EPS = 0.5;

  /** Border boxes in page coordinates of the first element of each selector; missing ones are left out. */
  const boxes = (page, selectors) =>
    page.evaluate((list) => Object.fromEntries(list.flatMap((selector) => {
      const element = document.querySelector(selector);
      if (!element) return [];
      const { left, top, right, bottom } = element.getBoundingClientRect();
      return [[selector, { left, top: top + scrollY, right, bottom: bottom + scrollY }]];
    })), selectors);
  const overlap = (a, b) =>
    a.left < b.right - EPS && b.left < a.right - EPS && a.top < b.bottom - EPS && b.top < a.bottom - EPS;
  const inside = (a, outer) =>
    a.left >= outer.left - EPS && a.right <= outer.right + EPS && a.top >= outer.top - EPS && a.bottom <= outer.bottom + EPS;
  const scrollTo = (page, selector, where) =>
    page.locator(selector).evaluate((element, end) => { element.scrollTop = end ? element.scrollHeight : 0; }, where === 'end');
  const scrolls = (page, selector) => page.locator(selector).evaluate((element) => element.scrollHeight > element.clientHeight);

  async function assertPanelInPlace(page, size) {
    const found = await boxes(page, [...PANEL_PARTS, '.installation-panel', '.installation-panel__body', '.page-heading', '.help-panel summary']);
    const parts = PANEL_PARTS.filter((selector) => found[selector]);
    for (const [index, first] of parts.entries()) {
      for (const second of parts.slice(index + 1)) {
        assert.ok(!overlap(found[first], found[second]), `${first} overlaps ${second} at ${size.name}`);
      }
      assert.ok(inside(found[first], found['.installation-panel']), `${first} outside the panel at ${size.name}`);
    }
    for (const selector of parts.filter((part) => part !== '.installation-panel__actions')) {
      assert.ok(inside(found[selector], found['.installation-panel__body']), `${selector} runs out of the body at ${size.name}`);
    }
    assert.ok(found['.page-heading'].bottom <= found['.installation-panel'].top, 'panel under the heading');
    assert.ok(found['.installation-panel'].bottom <= found['.help-panel summary'].top, 'help under the panel');
    if (!size.narrow) {
      assert.ok(found['.help-panel summary'].bottom <= size.height + EPS, 'help inside the window');
      assert.equal(await scrolls(page, '.installation-panel__body'), false, 'the figures stay in view');
    }
  }

  /**
   * How the text area ends: its mask, the end of what it shows (px from its top; its whole height
   * without a mask), its height, and each text line's top and bottom from its top.
   */
  const textAreaEnd = (page) => page.locator(TEXT_AREA).evaluate((area) => {
    const top = area.getBoundingClientRect().top;
    const mask = getComputedStyle(area).maskImage ?? getComputedStyle(area).webkitMaskImage;
    const lines = [];
    const texts = document.createTreeWalker(area, NodeFilter.SHOW_TEXT);
    for (let node = texts.nextNode(); node; node = texts.nextNode()) {
      const range = document.createRange();
      range.selectNodeContents(node);
      for (const line of range.getClientRects()) lines.push([line.top - top, line.bottom - top]);
    }
    const end = mask === 'none' ? area.clientHeight : parseFloat(area.style.getPropertyValue('--text-end'));
    return { mask, end, height: area.clientHeight, lines };
  });

  /**
   * The whole text stays reachable: in the narrow layout in the page, otherwise by scrolling the text
   * area, which fades out its last whole line while more follows and shows no line cut through.
   */
  async function assertTextReachable(page, size, detail) {
    assert.equal(await page.locator('.progress-copy__detail').textContent(), detail);
    assert.equal(await scrolls(page, TEXT_AREA), !size.narrow, 'the text area scrolls in the fixed window only');
    const top = await boxes(page, [TEXT_AREA, '#progress-heading']);
    assert.ok(inside(top['#progress-heading'], top[TEXT_AREA]), 'headline in view');
    const start = await textAreaEnd(page);
    assert.equal(start.mask !== 'none', !size.narrow, `a fade at the lower edge while more follows at ${size.name}`);
    if (!size.narrow) {
      const cut = start.lines.filter(([lineTop, lineBottom]) => lineTop < start.end - EPS && lineBottom > start.end + EPS);
      assert.deepEqual(cut, [], 'no line cut through at the end of what shows');
      assert.ok(start.lines.some(([, lineBottom]) => Math.abs(lineBottom - start.end) <= EPS), 'what shows ends with a line');
      assert.ok(start.end > start.height - 40, `less than a line hidden: ${start.end} of ${start.height}`);
    }
    await scrollTo(page, TEXT_AREA, 'end');
    const end = await boxes(page, [TEXT_AREA, '.progress-copy__detail']);
    assert.ok(Math.abs(end['.progress-copy__detail'].bottom - end[TEXT_AREA].bottom) <= 1, 'the end of the text reachable');
    // The mask follows the scroll on the page's next measure, which a busy machine delays.
    let mask = (await textAreaEnd(page)).mask;
    for (let tries = 0; mask !== 'none' && tries < 50; tries++) {
      await page.waitForTimeout(100);
      mask = (await textAreaEnd(page)).mask;
    }
    assert.equal(mask, 'none', 'the end of the text shows plain');
    await scrollTo(page, TEXT_AREA, 'start');
  }

  async function assertSidebarInPlace(page, size) {
    const found = await boxes(page, ['.sidebar', '.system-status', '.system-status > div', LIST, FOLLOWED]);
    assert.ok(inside(found['.system-status'], found['.sidebar']), `the system line inside the sidebar at ${size.name}`);
    assert.ok(!overlap(found['.system-status > div'], found[LIST]), 'the system line clear of the stage list');
    if (!size.narrow) assert.ok(found['.sidebar'].bottom <= size.height + EPS, 'sidebar inside the window');
    if (found[FOLLOWED]) {
      assert.ok(inside(found[FOLLOWED], found[LIST]), `the current stage in view at ${size.name}`);
      assert.ok(inside(found[FOLLOWED], found['.sidebar']), 'the current stage inside the sidebar');
    }
  }

  /** Every row can be scrolled into the list's view, the last one included. */
  async function assertLastRowReachable(page) {
    await scrollTo(page, LIST, 'end');
    const found = await boxes(page, [LIST, '.stage:last-child']);
    assert.ok(inside(found['.stage:last-child'], found[LIST]), 'the last stage reachable');
  }

  async function startRun(page, stages) {
    await page.locator(`${button}:not([disabled])`).waitFor();
    await page.click(button);
    await emit(page, 'manifest-ready', stages);
  }

  const downloading = (stageId, detail) => progress({
    stageId, phase: 'downloading', title: 'Pobieranie zasobów Talvoren', detail,
    downloadedBytes: 536870912, totalBytes: 1342177280, speedBytesPerSecond: 10485760, itemProgress: 40, overallProgress: 58.5,
  });

  for (const size of SIZES) {
    const open = () => openPage({ width: size.width, height: size.height, host: true });
    const keep = (page, name) => shot(page, `long-${name}-${size.name}`, { fullPage: !!size.narrow });

    it(`keeps the ordinary run unscrolled at ${size.name}`, async () => {
      const { page, close } = await open();
      await startRun(page, MANIFEST);
      await emit(page, 'launcher-progress', downloading('resources', 'talvoren-assets-v4.zip'));
      for (const selector of [TEXT_AREA, LIST, '.installation-panel__body']) {
        assert.equal(await scrolls(page, selector), false, `${selector} scrolls`);
      }
      assert.equal((await textAreaEnd(page)).mask, 'none', 'a text that fits does not fade');
      await assertPanelInPlace(page, size);
      await assertSidebarInPlace(page, size);
      await close();
    });

    it(`shows a 400-character failure at ${size.name}`, async () => {
      const { page, close } = await open();
      await startRun(page, MANIFEST);
      await emit(page, 'launcher-progress', downloading('mta', 'mta-sa-1.6-client.exe'));
      await settle(page, 'run_installation', false, FAILURE);
      await page.locator('.installation-panel--error').waitFor();
      assert.equal(await text(page, '#progress-heading'), 'Nie udało się ukończyć instalacji');
      await assertPanelInPlace(page, size);
      await assertTextReachable(page, size, FAILURE);
      await assertSidebarInPlace(page, size);
      await keep(page, 'failure');
      await close();
    });

    it(`shows a 400-character detail with its figures at ${size.name}`, async () => {
      const { page, close } = await open();
      await startRun(page, MANIFEST);
      await emit(page, 'launcher-progress', downloading('resources', DETAIL));
      assert.deepEqual(await figures(page), [['Pobrano', '512 MB / 1,3 GB'], ['Prędkość', '10 MB/s'], ['Pozostało', '2 min']]);
      await assertPanelInPlace(page, size);
      await assertTextReachable(page, size, DETAIL);
      await assertSidebarInPlace(page, size);
      await keep(page, 'detail');
      await close();
    });

    it(`lists 10 stages with two-line titles at ${size.name}`, async () => {
      const { page, close } = await open();
      const ids = Array.from({ length: 10 }, (_, index) => `stage-${index + 1}`);
      await startRun(page, manifest(ids.map((id, index) => [id, `Grand Theft Auto: San Andreas — zasoby ${index + 1}`])));
      const lines = await page.locator('.stage__copy strong').evaluateAll((titles) =>
        titles.map((title) => Math.round(title.getBoundingClientRect().height / parseFloat(getComputedStyle(title).lineHeight))));
      assert.ok(lines.every((count) => count === 2), `title lines: ${lines}`);
      await emit(page, 'launcher-progress', downloading(ids[8], 'talvoren-assets-v4.zip'));
      assert.equal(await text(page, '.stage--active .stage__number'), '09');
      await assertSidebarInPlace(page, size);
      await assertPanelInPlace(page, size);
      await keep(page, 'ten-stages');
      await assertLastRowReachable(page);
      await close();
    });

    it(`lists 20 stages and follows the current one at ${size.name}`, async () => {
      const { page, close } = await open();
      const ids = Array.from({ length: 20 }, (_, index) => `stage-${index + 1}`);
      await startRun(page, manifest(ids.map((id, index) => [id, `Etap ${index + 1}`])));
      assert.equal(await text(page, '.stage:last-child .stage__number'), '20');
      await emit(page, 'launcher-progress', downloading(ids[2], 'talvoren-assets-v4.zip'));
      await assertSidebarInPlace(page, size);
      await emit(page, 'launcher-progress', downloading(ids[17], 'talvoren-assets-v4.zip'));
      assert.equal(await text(page, '.stage--active .stage__number'), '18');
      await assertSidebarInPlace(page, size);
      if (!size.narrow) assert.ok(await page.locator(LIST).evaluate((list) => list.scrollTop > 0), 'the list scrolled');
      await keep(page, 'twenty-stages');
      // After the user scrolled away, the next stage and then its failure are brought back into view.
      await scrollTo(page, LIST, 'start');
      await emit(page, 'launcher-progress', downloading(ids[19], 'talvoren-assets-v4.zip'));
      assert.equal(await text(page, '.stage--active .stage__number'), '20');
      await assertSidebarInPlace(page, size);
      await scrollTo(page, LIST, 'start');
      await settle(page, 'run_installation', false, 'Nie udało się pobrać pliku.');
      await page.locator('.stage--error').waitFor();
      assert.equal(await text(page, '.stage--error .stage__number'), '20');
      await assertSidebarInPlace(page, size);
      await assertPanelInPlace(page, size);
      await close();
    });
  }
});
