export type InstallStatus = 'ready' | 'running' | 'cancelling' | 'cancelled' | 'complete' | 'error';

export type StageStatus = 'pending' | 'active' | 'done' | 'error';

/** One row of the stage list; entries from "manifest-ready" keep the host's other keys untouched. */
export interface StageEntry {
  id: string;
  title: string;
  description: string;
  status: StageStatus;
  [key: string]: unknown;
}

/** The "launcher-progress" payload; the page adds the phase "error" of its own. */
export interface ProgressRecord {
  stageId: string;
  phase: string;
  title: string;
  detail: string;
  downloadedBytes: number;
  totalBytes: number;
  speedBytesPerSecond: number;
  itemProgress: number;
  overallProgress: number;
}

/** The `inspect_system` answer. */
export interface SystemInspection {
  gtaInstalled: boolean;
  gtaPath: string | null;
  mtaInstalled: boolean;
  mtaCompatible: boolean;
  mtaVersion: string | null;
  mtaPath: string | null;
}
