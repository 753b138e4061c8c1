import type { ProgressRecord, StageEntry, StageStatus } from './types';

function statusForPhase(phase: string): StageStatus {
  if (phase === 'error') return 'error';
  if (phase === 'complete') return 'done';
  return 'active';
}

/** Everything before the reported stage is done, everything after it pending. */
export function applyProgressToStages(stages: readonly StageEntry[], progress: ProgressRecord): StageEntry[] {
  const index = stages.findIndex((stage) => stage.id === progress.stageId);
  if (index < 0) return stages as StageEntry[];
  return stages.map((stage, position) => {
    const status: StageStatus =
      position < index ? 'done' : position > index ? 'pending' : statusForPhase(progress.phase);
    return stage.status === status ? stage : { ...stage, status };
  });
}

export function withStatus(stages: readonly StageEntry[], status: StageStatus): StageEntry[] {
  return stages.map((stage) => ({ ...stage, status }));
}

/** After a failure: the active stage, or else the first one, shows the error. */
export function markFailedStage(stages: readonly StageEntry[]): StageEntry[] {
  const active = stages.findIndex((stage) => stage.status === 'active');
  const failed = active >= 0 ? active : 0;
  return stages.map((stage, position) => (position === failed ? { ...stage, status: 'error' } : stage));
}
