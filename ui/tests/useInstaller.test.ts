import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createInstallerStore, DEMO_FRAME_INTERVAL_MS, MANIFEST_URL, type InstallerStore } from '../src/installer/useInstaller';
import type { ProgressRecord, StageEntry } from '../src/installer/types';
import { DEFAULT_STAGES, DEMO_FRAMES, IDLE_PROGRESS, NOTICES, SYSTEM_TEXTS } from '../src/texts';
import { FakeHost, flush } from './fakeHost';

const CANCELLED = 'Instalacja została anulowana.';

const statuses = (store: InstallerStore) => store.getState().stages.map((stage) => stage.status);

const progress = (values: Partial<ProgressRecord>): ProgressRecord => ({
  ...IDLE_PROGRESS,
  title: 'Pobieranie',
  detail: 'plik.zip',
  ...values,
});

const MANIFEST_STAGES = [
  { id: 'inspect', title: 'Sprawdzenie', description: 'opis', action: { kind: 'inspect_mta' }, items: [] },
  { id: 'gta', title: 'GTA', description: 'opis', action: { kind: 'provision_gta' }, items: [] },
  { id: 'mta', title: 'MTA', description: 'opis', action: { kind: 'ensure_mta' }, items: [] },
];

/** A loaded page whose inspection and listeners all succeeded. */
async function connectedStore(host = new FakeHost()) {
  const store = createInstallerStore(host);
  store.load();
  host.answer('inspect_system', {
    gtaInstalled: true, gtaPath: 'C:\\Games\\GTA', mtaInstalled: false, mtaCompatible: false, mtaVersion: null, mtaPath: null,
  });
  host.acceptListener('launcher-progress');
  host.acceptListener('manifest-ready');
  await flush();
  return { host, store };
}

async function startedStore() {
  const context = await connectedStore();
  void context.store.start();
  await flush();
  return context;
}

describe('loading', () => {
  it('keeps the inspection and connects once both listeners are registered', async () => {
    const host = new FakeHost();
    const store = createInstallerStore(host);
    expect(store.getState()).toMatchObject({ isDemo: false, connected: false, systemMessage: SYSTEM_TEXTS.checking });
    store.load();
    expect(host.commands()).toEqual(['inspect_system']);
    expect([...host.handlers.keys()].sort()).toEqual(['launcher-progress', 'manifest-ready']);

    host.acceptListener('launcher-progress');
    await flush();
    expect(store.getState().connected).toBe(false);
    host.acceptListener('manifest-ready');
    host.answer('inspect_system', { gtaInstalled: false, gtaPath: null, mtaInstalled: true, mtaCompatible: true, mtaVersion: '1.6', mtaPath: 'C:\\MTA' });
    await flush();
    expect(store.getState()).toMatchObject({ connected: true, notice: '', inspection: { mtaVersion: '1.6' } });
  });

  it('reports a failed inspection once and still allows a run', async () => {
    const host = new FakeHost();
    const store = createInstallerStore(host);
    store.load();
    host.fail('inspect_system', 'boom');
    host.acceptListener('launcher-progress');
    host.acceptListener('manifest-ready');
    await flush();
    expect(store.getState()).toMatchObject({ inspection: null, systemMessage: SYSTEM_TEXTS.inspectionFailed, connected: true });
    void store.start();
    expect(host.commands()).toEqual(['inspect_system', 'run_installation']);
  });

  it.each([
    ['the progress listener is refused', (host: FakeHost) => { host.refuseListener('launcher-progress'); host.acceptListener('manifest-ready'); }],
    ['the manifest listener is refused', (host: FakeHost) => { host.acceptListener('launcher-progress'); host.refuseListener('manifest-ready'); }],
  ])('stays disconnected with its notice when %s', async (_case, settle) => {
    const host = new FakeHost();
    const store = createInstallerStore(host);
    store.load();
    settle(host);
    await flush();
    expect(store.getState()).toMatchObject({ connected: false, notice: NOTICES.notConnected });
    await store.start();
    expect(host.commands()).toEqual(['inspect_system']);
    store.dispose();
    expect(host.removed).toHaveLength(1); // the registration that did succeed is removed
  });

  it('treats a listen call that throws at once as a failed registration', async () => {
    const host = new FakeHost();
    host.listen = () => {
      throw new Error('no event channel');
    };
    const store = createInstallerStore(host);
    store.load();
    await flush();
    expect(store.getState()).toMatchObject({ connected: false, notice: NOTICES.notConnected });
  });
});

describe('a run', () => {
  beforeEach(() => vi.useFakeTimers({ now: new Date('2026-05-01T10:00:00Z') }));
  afterEach(() => vi.useRealTimers());

  it('sends one run_installation with a cache-busting manifest URL and resets the screen', async () => {
    const { host, store } = await connectedStore();
    void store.start();
    void store.start();
    await flush();
    void store.start();
    const runs = host.calls.filter((call) => call.command === 'run_installation');
    expect(runs).toEqual([{ command: 'run_installation', args: { manifestUrl: `${MANIFEST_URL}?v=${Date.parse('2026-05-01T10:00:00Z')}` } }]);
    expect(MANIFEST_URL).toMatch(/^https:\/\/[^/]+\/manifest\.json$/);
    expect(store.getState()).toMatchObject({
      status: 'running',
      notice: '',
      stages: DEFAULT_STAGES,
      progress: { ...IDLE_PROGRESS, title: 'Sprawdzanie instalacji', detail: 'Przygotowujemy instalację i sprawdzamy dostępne pakiety…' },
    });
  });

  it('follows the manifest and the progress events, keeping the host keys of each stage', async () => {
    const { host, store } = await startedStore();
    host.emit('manifest-ready', { release: '2026.05', stages: MANIFEST_STAGES });
    expect(store.getState().stages).toEqual(MANIFEST_STAGES.map((stage) => ({ ...stage, status: 'pending' })));

    const update = progress({ stageId: 'gta', phase: 'downloading', downloadedBytes: 10, totalBytes: 20, speedBytesPerSecond: 5 });
    host.emit('launcher-progress', update);
    expect(store.getState().progress).toEqual(update);
    expect(statuses(store)).toEqual(['done', 'active', 'pending']);

    const stray = progress({ stageId: 'elsewhere', title: 'Inny etap' });
    host.emit('launcher-progress', stray);
    expect(store.getState().progress).toEqual(stray);
    expect(statuses(store)).toEqual(['done', 'active', 'pending']);
  });

  it('ignores events before a start and after the run was answered', async () => {
    const { host, store } = await connectedStore();
    const before = store.getState();
    host.emit('manifest-ready', { release: 'x', stages: MANIFEST_STAGES });
    host.emit('launcher-progress', progress({ stageId: 'gta' }));
    expect(store.getState()).toBe(before);

    void store.start();
    host.answer('run_installation');
    await flush();
    const after = store.getState();
    host.emit('launcher-progress', progress({ stageId: 'environment', phase: 'downloading' }));
    host.emit('manifest-ready', { release: 'x', stages: MANIFEST_STAGES });
    expect(store.getState()).toBe(after);
  });

  it('ends complete on an answer, every stage done and the figures full', async () => {
    const { host, store } = await startedStore();
    host.emit('launcher-progress', progress({ stageId: 'mta', phase: 'downloading', itemProgress: 40, overallProgress: 37, speedBytesPerSecond: 99, downloadedBytes: 7 }));
    host.answer('run_installation');
    await flush();
    expect(store.getState().status).toBe('complete');
    expect(store.getState().progress).toEqual(
      progress({ stageId: 'mta', phase: 'complete', itemProgress: 100, overallProgress: 100, speedBytesPerSecond: 0, downloadedBytes: 7 }),
    );
    expect(new Set(statuses(store))).toEqual(new Set(['done']));
  });

  it.each([
    ['the exact cancelled text', CANCELLED, 'cancelled'],
    ['a trailing space', `${CANCELLED} `, 'error'],
    ['other letter case', CANCELLED.toLowerCase(), 'error'],
    ['the cancelled text inside an Error', new Error(CANCELLED), 'cancelled'],
  ])('a rejection with %s ends %s', async (_case, reason, status) => {
    const { host, store } = await startedStore();
    host.emit('launcher-progress', progress({ stageId: 'mta', phase: 'downloading' }));
    host.fail('run_installation', reason);
    await flush();
    expect(store.getState().status).toBe(status);
  });

  it('keeps stages and progress as they were after a cancellation', async () => {
    const { host, store } = await startedStore();
    const update = progress({ stageId: 'gta', phase: 'verifying' });
    host.emit('launcher-progress', update);
    const stages = store.getState().stages;
    host.fail('run_installation', CANCELLED);
    await flush();
    expect(store.getState()).toMatchObject({ status: 'cancelled', progress: update, stages });
  });

  it('shows any other rejection text unchanged as the error, on the active stage', async () => {
    const { host, store } = await startedStore();
    host.emit('launcher-progress', progress({ stageId: 'mta', phase: 'downloading', downloadedBytes: 3, totalBytes: 9, itemProgress: 33 }));
    host.fail('run_installation', 'Nie udało się pobrać pliku: timeout');
    await flush();
    expect(store.getState().status).toBe('error');
    expect(store.getState().progress).toEqual(
      progress({
        stageId: 'mta', phase: 'error', title: 'Nie udało się ukończyć instalacji', detail: 'Nie udało się pobrać pliku: timeout',
        downloadedBytes: 3, totalBytes: 9, itemProgress: 33,
      }),
    );
    expect(statuses(store)).toEqual(['done', 'done', 'error', 'pending', 'pending', 'pending']);
  });

  it.each<[string, (host: FakeHost) => void, string[]]>([
    ['before any event', () => {}, ['error', 'pending', 'pending', 'pending', 'pending', 'pending']],
    [
      'after the last stage ended',
      (host) => host.emit('launcher-progress', progress({ stageId: 'shortcut', phase: 'complete' })),
      ['error', 'done', 'done', 'done', 'done', 'done'],
    ],
  ])('marks the first stage when a run fails %s', async (_case, events, expected) => {
    const { host, store } = await startedStore();
    events(host);
    host.fail('run_installation', 'Instalacja już trwa.');
    await flush();
    expect(statuses(store)).toEqual(expected);
  });

  it('allows a new start from every end state, resetting the screen but not the inspection', async () => {
    const { host, store } = await startedStore();
    host.fail('run_installation', 'błąd');
    await flush();
    const inspection = store.getState().inspection;
    void store.start();
    expect(store.getState()).toMatchObject({ status: 'running', stages: DEFAULT_STAGES, inspection });
    expect(host.commands().filter((command) => command === 'run_installation')).toHaveLength(2);
  });
});

describe('the overall progress of a run', () => {
  // What the host sends for the second stage of four (base 25) with three items of 1000 bytes:
  // each item downloads within the first 60 % of the stage's share, then reports its check and
  // install at 65 % of its own slice, below where its download ended.
  const stage = { stageId: 'resources', title: 'Zasoby Talvoren' };
  const downloading = (item: number, bytes: number, overallProgress: number) =>
    progress({ ...stage, phase: 'downloading', detail: `pakiet-${item}`, downloadedBytes: bytes, totalBytes: 1000,
      speedBytesPerSecond: 4000, itemProgress: bytes / 10, overallProgress });
  const checked = (item: number, phase: string, overallProgress: number) =>
    progress({ ...stage, phase, detail: `pakiet-${item}`, downloadedBytes: 1000, totalBytes: 1000, itemProgress: 100, overallProgress });
  const RECORDS: [ProgressRecord, number][] = [
    [progress({ ...stage, phase: 'checking', totalBytes: 3000, overallProgress: 25 }), 25],
    [downloading(0, 500, 32.5), 32.5],
    [downloading(0, 1000, 40), 40],
    [checked(0, 'verifying', 30.416666666666668), 40],
    [checked(0, 'installing', 30.416666666666668), 40],
    [downloading(1, 100, 26.5), 40],
    [downloading(1, 1000, 40), 40],
    [checked(1, 'verifying', 38.75), 40],
    [checked(1, 'installing', 38.75), 40],
    [downloading(2, 1000, 40), 40],
    [checked(2, 'verifying', 47.08333333333333), 47.08333333333333],
    [progress({ ...stage, phase: 'complete', totalBytes: 3000, itemProgress: 100, overallProgress: 50 }), 50],
  ];

  it('never goes down while the records of a stage go back, and keeps the rest of each record', async () => {
    const { host, store } = await startedStore();
    for (const [record, shown] of RECORDS) {
      host.emit('launcher-progress', record);
      expect(store.getState().progress).toEqual({ ...record, overallProgress: shown });
    }
    host.fail('run_installation', 'Nie udało się pobrać pliku.');
    await flush();
    expect(store.getState().progress.overallProgress).toBe(50);
  });

  it('starts again from 0 in a new run', async () => {
    const { host, store } = await startedStore();
    host.emit('launcher-progress', RECORDS[2][0]);
    host.fail('run_installation', CANCELLED);
    await flush();
    expect(store.getState()).toMatchObject({ status: 'cancelled', progress: { overallProgress: 40 } });
    void store.start();
    expect(store.getState().progress.overallProgress).toBe(0);
    host.emit('launcher-progress', RECORDS[5][0]);
    expect(store.getState().progress.overallProgress).toBe(26.5);
  });

  it('keeps the highest value when a record carries no number', async () => {
    const { host, store } = await startedStore();
    host.emit('launcher-progress', RECORDS[1][0]);
    host.emit('launcher-progress', progress({ ...stage, overallProgress: Number.NaN }));
    expect(store.getState().progress.overallProgress).toBe(32.5);
  });
});

describe('cancelling', () => {
  it('sends one cancel and waits for the run to say how it ended', async () => {
    const { host, store } = await startedStore();
    void store.cancel();
    void store.cancel();
    expect(store.getState().status).toBe('cancelling');
    expect(host.commands().filter((command) => command === 'cancel_installation')).toHaveLength(1);
    host.answer('cancel_installation');
    await flush();
    expect(store.getState().status).toBe('cancelling');
    host.answer('run_installation'); // finished before reaching a cancellation check
    await flush();
    expect(store.getState().status).toBe('complete');
  });

  it('does nothing without a run', async () => {
    const { host, store } = await connectedStore();
    await store.cancel();
    expect(store.getState().status).toBe('ready');
    expect(host.commands()).not.toContain('cancel_installation');
  });

  it('goes back to running with its notice when the cancel call fails during the same run', async () => {
    const { host, store } = await startedStore();
    void store.cancel();
    host.fail('cancel_installation', 'channel closed');
    await flush();
    expect(store.getState()).toMatchObject({ status: 'running', notice: NOTICES.cancelFailed });
    void store.cancel(); // the user may try again
    expect(store.getState().status).toBe('cancelling');
  });

  it('leaves a later run alone when an old cancel call fails', async () => {
    const { host, store } = await startedStore();
    void store.cancel();
    host.fail('run_installation', CANCELLED);
    await flush();
    void store.start();
    await flush();
    host.fail('cancel_installation', 'late failure');
    await flush();
    expect(store.getState()).toMatchObject({ status: 'running', notice: '' });
  });
});

describe('when the page goes away', () => {
  it('drops late answers and events and removes its listeners', async () => {
    const { host, store } = await startedStore();
    const seen = vi.fn();
    store.subscribe(seen);
    store.dispose();
    expect(host.removed.sort()).toEqual(['launcher-progress', 'manifest-ready']);
    host.emit('launcher-progress', progress({ stageId: 'gta' }));
    host.fail('run_installation', 'late');
    await flush();
    expect(store.getState().status).toBe('running');
    expect(seen).not.toHaveBeenCalled();
  });

  it('removes at once a listener whose registration succeeds afterwards', async () => {
    const host = new FakeHost();
    const store = createInstallerStore(host);
    store.load();
    store.dispose();
    host.acceptListener('launcher-progress');
    host.acceptListener('manifest-ready');
    host.answer('inspect_system', { gtaInstalled: true });
    await flush();
    expect(host.removed.sort()).toEqual(['launcher-progress', 'manifest-ready']);
    expect(store.getState()).toMatchObject({ connected: false, inspection: null });
  });
});

describe('demonstration mode', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const stageAt = (stages: readonly StageEntry[], id: string) => stages.find((stage) => stage.id === id)?.status;

  it('is connected from the start and asks nothing of a host', () => {
    const store = createInstallerStore(undefined);
    store.load();
    expect(store.getState()).toMatchObject({ isDemo: true, connected: true, systemMessage: SYSTEM_TEXTS.demo, status: 'ready' });
  });

  it('plays the six frames 1400 ms apart and then completes', async () => {
    const store = createInstallerStore(undefined);
    void store.start();
    expect(store.getState()).toMatchObject({ status: 'running', progress: DEMO_FRAMES[0] });
    for (let frame = 1; frame < 5; frame += 1) {
      vi.advanceTimersByTime(DEMO_FRAME_INTERVAL_MS - 1);
      expect(store.getState().progress).toEqual(DEMO_FRAMES[frame - 1]);
      vi.advanceTimersByTime(1);
      expect(store.getState().progress).toEqual(DEMO_FRAMES[frame]);
    }
    expect(stageAt(store.getState().stages, 'integrity')).toBe('active');
    vi.advanceTimersByTime(DEMO_FRAME_INTERVAL_MS);
    expect(store.getState().status).toBe('complete');
    expect(store.getState().progress).toMatchObject({ title: 'Przygoda czeka', phase: 'complete', overallProgress: 100 });
    expect(new Set(statuses(store))).toEqual(new Set(['done']));
    void store.start();
    expect(store.getState()).toMatchObject({ status: 'running', progress: DEMO_FRAMES[0] });
  });

  it('cancels at once and plays no further frame', async () => {
    const store = createInstallerStore(undefined);
    void store.start();
    vi.advanceTimersByTime(2 * DEMO_FRAME_INTERVAL_MS);
    void store.start(); // ignored while the demonstration runs
    expect(store.getState().progress).toEqual(DEMO_FRAMES[2]);
    await store.cancel();
    expect(store.getState().status).toBe('cancelled');
    vi.advanceTimersByTime(10 * DEMO_FRAME_INTERVAL_MS);
    expect(store.getState()).toMatchObject({ status: 'cancelled', progress: DEMO_FRAMES[2] });
    expect(stageAt(store.getState().stages, 'mta')).toBe('active');
  });

  it('stops the timer when the page goes away', () => {
    const store = createInstallerStore(undefined);
    void store.start();
    store.dispose();
    expect(vi.getTimerCount()).toBe(0);
  });
});
