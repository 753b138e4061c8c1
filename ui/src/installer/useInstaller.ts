import { useEffect, useState } from 'preact/hooks';
import { findHost, invokeCommand, listenTo, type TalvorenHost, type Unlisten } from '../host';
import {
  CANCELLED_MESSAGE, DEFAULT_STAGES, DEMO_FRAMES, IDLE_PROGRESS, NOTICES, RUN_TEXTS, SYSTEM_TEXTS,
} from '../texts';
import { clampPercent } from './formatters';
import { applyProgressToStages, markFailedStage, withStatus } from './stages';
import type { InstallStatus, ProgressRecord, StageEntry, SystemInspection } from './types';

export const MANIFEST_URL: string = __TALVOREN_MANIFEST_URL__;
export const DEMO_FRAME_INTERVAL_MS = 1400;

export interface InstallerState {
  stages: readonly StageEntry[];
  progress: ProgressRecord;
  status: InstallStatus;
  inspection: SystemInspection | null;
  systemMessage: string;
  isDemo: boolean;
  connected: boolean;
  notice: string;
}

export interface Installer extends InstallerState {
  start(): Promise<void>;
  cancel(): Promise<void>;
}

export interface InstallerStore {
  getState(): InstallerState;
  subscribe(listener: () => void): () => void;
  /** Asks the host for the inspection and registers the event listeners (nothing in demonstration mode). */
  load(): void;
  /** The page went away: late answers and events are dropped from now on. */
  dispose(): void;
  start(): Promise<void>;
  cancel(): Promise<void>;
}

type Patch = Partial<InstallerState> | ((current: InstallerState) => Partial<InstallerState>);

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

function rejectionText(reason: unknown): string {
  if (typeof reason === 'string') return reason;
  if (reason instanceof Error) return reason.message;
  return JSON.stringify(reason) ?? String(reason);
}

function callQuietly(unlisten: Unlisten): void {
  try {
    unlisten();
  } catch {
    // The page is going away; a listener that cannot be removed no longer matters.
  }
}

export function createInstallerStore(host: TalvorenHost | undefined): InstallerStore {
  const isDemo = host === undefined;
  let state: InstallerState = {
    stages: DEFAULT_STAGES,
    progress: IDLE_PROGRESS,
    status: 'ready',
    inspection: null,
    systemMessage: isDemo ? SYSTEM_TEXTS.demo : SYSTEM_TEXTS.checking,
    isDemo,
    connected: isDemo,
    notice: '',
  };

  // Guards kept outside the drawn state.
  let runActive = false;
  let runCounter = 0;
  let goneAway = false;
  let loaded = false;
  let demoTimer: ReturnType<typeof setTimeout> | undefined;
  const unlisteners: Unlisten[] = [];
  const subscribers = new Set<() => void>();

  function update(patch: Patch): void {
    if (goneAway) return;
    state = { ...state, ...(typeof patch === 'function' ? patch(state) : patch) };
    for (const subscriber of subscribers) subscriber();
  }

  function onProgress(payload: unknown): void {
    if (!isObject(payload)) return;
    const record = payload as unknown as ProgressRecord;
    update((current) => {
      // An item's own records sit below where its download ended, so the run's overall value
      // is the highest one so far: the ring never turns back within a run.
      const overallProgress = Math.max(clampPercent(current.progress.overallProgress), clampPercent(record.overallProgress));
      const progress = overallProgress === record.overallProgress ? record : { ...record, overallProgress };
      return { progress, stages: applyProgressToStages(current.stages, record) };
    });
  }

  function onManifestReady(payload: unknown): void {
    if (!isObject(payload) || !Array.isArray(payload.stages)) return;
    const stages = payload.stages.filter(isObject).map((stage) => ({ ...stage, status: 'pending' }) as StageEntry);
    update({ stages });
  }

  function register(target: TalvorenHost, event: string, handler: (payload: unknown) => void): Promise<void> {
    const guarded = (payload: unknown) => {
      if (!goneAway && runActive) handler(payload);
    };
    return listenTo(target, event, guarded).then((unlisten) => {
      if (goneAway) callQuietly(unlisten);
      else unlisteners.push(unlisten);
    });
  }

  function finishComplete(): void {
    update((current) => ({
      status: 'complete',
      progress: { ...current.progress, phase: 'complete', itemProgress: 100, overallProgress: 100, speedBytesPerSecond: 0 },
      stages: withStatus(current.stages, 'done'),
    }));
  }

  function finishFailed(message: string): void {
    if (message === CANCELLED_MESSAGE) {
      update({ status: 'cancelled' });
      return;
    }
    update((current) => ({
      status: 'error',
      progress: { ...current.progress, phase: 'error', title: RUN_TEXTS.failedTitle, detail: message },
      stages: markFailedStage(current.stages),
    }));
  }

  function stopDemo(): void {
    if (demoTimer !== undefined) clearTimeout(demoTimer);
    demoTimer = undefined;
  }

  function playDemo(): void {
    let next = 0;
    const step = () => {
      demoTimer = undefined;
      const frame = DEMO_FRAMES[next++];
      update((current) => ({ progress: frame, stages: applyProgressToStages(current.stages, frame) }));
      if (next < DEMO_FRAMES.length) {
        demoTimer = setTimeout(step, DEMO_FRAME_INTERVAL_MS);
      } else {
        runActive = false;
        finishComplete();
      }
    };
    step();
  }

  async function start(): Promise<void> {
    if (goneAway || runActive || !state.connected) return;
    runCounter += 1;
    runActive = true;
    update({
      status: 'running',
      notice: '',
      stages: DEFAULT_STAGES,
      progress: { ...IDLE_PROGRESS, title: RUN_TEXTS.startTitle, detail: RUN_TEXTS.startDetail },
    });
    if (host === undefined) {
      playDemo();
      return;
    }
    try {
      // The time parameter keeps every run's manifest request past any cache.
      await invokeCommand(host, 'run_installation', { manifestUrl: `${MANIFEST_URL}?v=${Date.now()}` });
      finishComplete();
    } catch (reason) {
      finishFailed(rejectionText(reason));
    } finally {
      runActive = false;
    }
  }

  async function cancel(): Promise<void> {
    if (goneAway || !runActive || state.status === 'cancelling') return;
    if (host === undefined) {
      stopDemo();
      runActive = false;
      update({ status: 'cancelled' });
      return;
    }
    const cancelledRun = runCounter;
    update({ status: 'cancelling' });
    try {
      await invokeCommand(host, 'cancel_installation');
    } catch {
      if (runActive && runCounter === cancelledRun) update({ status: 'running', notice: NOTICES.cancelFailed });
    }
  }

  function load(): void {
    if (loaded || host === undefined) return;
    loaded = true;
    invokeCommand(host, 'inspect_system').then(
      (answer) => {
        if (isObject(answer)) update({ inspection: answer as unknown as SystemInspection });
        else update({ systemMessage: SYSTEM_TEXTS.inspectionFailed });
      },
      () => update({ systemMessage: SYSTEM_TEXTS.inspectionFailed }),
    );
    void Promise.allSettled([
      register(host, 'launcher-progress', onProgress),
      register(host, 'manifest-ready', onManifestReady),
    ]).then((results) => {
      if (results.every((result) => result.status === 'fulfilled')) update({ connected: true });
      else update({ notice: NOTICES.notConnected });
    });
  }

  function dispose(): void {
    goneAway = true;
    stopDemo();
    for (const unlisten of unlisteners.splice(0)) callQuietly(unlisten);
    subscribers.clear();
  }

  return {
    getState: () => state,
    subscribe(listener) {
      subscribers.add(listener);
      return () => subscribers.delete(listener);
    },
    load,
    dispose,
    start,
    cancel,
  };
}

/** The page's state holder: one store for the page's lifetime, disposed when the page goes away. */
export function useInstaller(host: TalvorenHost | undefined = findHost()): Installer {
  const [store] = useState(() => createInstallerStore(host));
  const [state, setState] = useState(store.getState());
  useEffect(() => {
    const unsubscribe = store.subscribe(() => setState(store.getState()));
    store.load();
    return () => {
      unsubscribe();
      store.dispose();
    };
  }, [store]);
  return { ...state, start: store.start, cancel: store.cancel };
}
