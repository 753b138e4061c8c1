import { describe, expect, it } from 'vitest';
import { applyProgressToStages, markFailedStage } from '../src/installer/stages';
import type { StageEntry, StageStatus } from '../src/installer/types';
import { DEFAULT_STAGES, IDLE_PROGRESS } from '../src/texts';

const statuses = (stages: readonly StageEntry[]) => stages.map((stage) => stage.status);
const withStatuses = (values: StageStatus[]) => DEFAULT_STAGES.map((stage, i) => ({ ...stage, status: values[i] }));

describe('applyProgressToStages', () => {
  it.each([
    ['checking', 'active'],
    ['downloading', 'active'],
    ['verifying', 'active'],
    ['installing', 'active'],
    ['complete', 'done'],
    ['error', 'error'],
  ])('phase %s marks the reported stage %s, the earlier ones done and the later ones pending', (phase, own) => {
    const start = withStatuses(['pending', 'pending', 'done', 'error', 'active', 'done']);
    const result = applyProgressToStages(start, { ...IDLE_PROGRESS, stageId: 'mta', phase });
    expect(statuses(result)).toEqual(['done', 'done', own, 'pending', 'pending', 'pending']);
  });

  it('leaves the list as it is for an unknown stage id', () => {
    const start = withStatuses(['done', 'active', 'pending', 'pending', 'pending', 'pending']);
    expect(applyProgressToStages(start, { ...IDLE_PROGRESS, stageId: 'unknown' })).toEqual(start);
  });

  it('uses the first stage with the id and keeps the other keys of each entry', () => {
    const stages: StageEntry[] = [
      { id: 'a', title: 'A', description: '', status: 'pending', action: { kind: 'inspect_mta' } },
      { id: 'b', title: 'B', description: '', status: 'pending' },
      { id: 'b', title: 'B again', description: '', status: 'pending' },
    ];
    const result = applyProgressToStages(stages, { ...IDLE_PROGRESS, stageId: 'b', phase: 'downloading' });
    expect(statuses(result)).toEqual(['done', 'active', 'pending']);
    expect(result[0].action).toEqual({ kind: 'inspect_mta' });
  });
});

describe('markFailedStage', () => {
  it.each<[string, StageStatus[], StageStatus[]]>([
    ['the active stage', ['done', 'active', 'pending', 'pending', 'pending', 'pending'], ['done', 'error', 'pending', 'pending', 'pending', 'pending']],
    ['the first stage when none is active', ['pending', 'pending', 'pending', 'pending', 'pending', 'pending'], ['error', 'pending', 'pending', 'pending', 'pending', 'pending']],
    ['the first stage even when all are done', ['done', 'done', 'done', 'done', 'done', 'done'], ['error', 'done', 'done', 'done', 'done', 'done']],
  ])('marks %s', (_case, before, after) => {
    expect(statuses(markFailedStage(withStatuses(before)))).toEqual(after);
  });
});
