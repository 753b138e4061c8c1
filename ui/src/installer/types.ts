export type InstallStatus = 'ready' | 'running' | 'cancelling' | 'cancelled' | 'complete' | 'error';

export type StageStatus = 'pending' | 'active' | 'done' | 'error';

/** A stage as the host sends it in "manifest-ready"; the page reads these keys and keeps the others untouched. */
export interface ManifestStage {
  id: string;
  title: string;
  description: string;
  [key: string]: unknown;
}

/** The "manifest-ready" payload. */
export interface ManifestReadyPayload {
  release: string;
  stages: ManifestStage[];
}

/** One row of the stage list: a stage of "manifest-ready" (or of the page's defaults) with its status. */
export interface StageEntry extends ManifestStage {
  status: StageStatus;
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
