import type { ComponentType } from 'preact';
import { useLayoutEffect, useRef } from 'preact/hooks';
import {
  CircleDot, CirclePause, FileCheck, Gamepad2, Link, PackageCheck, ShieldCheck,
  TriangleAlert, Download, Check, type LucideProps,
} from 'lucide-preact';
import type { InstallStatus, StageEntry } from '../installer/types';
import { SIDEBAR_TEXTS, STAGE_LABELS } from '../texts';

type RowState = keyof typeof STAGE_LABELS;
type Icon = ComponentType<LucideProps>;

const STAGE_ICONS: Record<string, Icon> = {
  environment: ShieldCheck,
  gta: Gamepad2,
  mta: Download,
  resources: PackageCheck,
  integrity: FileCheck,
  shortcut: Link,
};

const STATE_ICONS: Record<Exclude<RowState, 'pending'>, Icon> = {
  active: CircleDot,
  paused: CirclePause,
  done: Check,
  error: TriangleAlert,
};

function rowState(stage: StageEntry, status: InstallStatus): RowState {
  return stage.status === 'active' && status === 'cancelled' ? 'paused' : stage.status;
}

/** A pending row's icon; the id comes from the manifest, so only the table's own keys count. */
export function stageIcon(id: string): Icon {
  return Object.hasOwn(STAGE_ICONS, id) ? STAGE_ICONS[id] : PackageCheck;
}

function rowIcon(stage: StageEntry, state: RowState): Icon {
  return state === 'pending' ? stageIcon(stage.id) : STATE_ICONS[state];
}

/**
 * Scrolls only the list itself so that the row lies wholly inside its padding; scrollIntoView would
 * also move the page in the narrow layout and the clipped sidebar.
 */
function scrollRowIntoList(list: HTMLElement, row: HTMLElement) {
  const box = list.getBoundingClientRect();
  const style = getComputedStyle(list);
  const top = box.top + parseFloat(style.paddingTop);
  const bottom = box.bottom - parseFloat(style.paddingBottom);
  const item = row.getBoundingClientRect();
  if (item.top < top) list.scrollTop -= top - item.top;
  else if (item.bottom > bottom) list.scrollTop += Math.min(item.bottom - bottom, item.top - top);
}

/** The row the user follows: the current step, or the one that failed. */
const followedRow = (states: readonly RowState[]) =>
  states.findIndex((state) => state === 'active' || state === 'paused' || state === 'error');

export const stageNumber = (position: number) => String(position + 1).padStart(2, '0');

interface StageListProps {
  stages: readonly StageEntry[];
  status: InstallStatus;
}

export function StageList({ stages, status }: StageListProps) {
  const done = stages.filter((stage) => stage.status === 'done').length;
  const states = stages.map((stage) => rowState(stage, status));
  const followed = followedRow(states);
  const list = useRef<HTMLOListElement>(null);
  useLayoutEffect(() => {
    const row = list.current?.children[followed];
    if (list.current && row instanceof HTMLElement) scrollRowIntoList(list.current, row);
  }, [followed, states[followed], stages.length]);
  return (
    <section class="stage-list" aria-labelledby="stages-heading">
      <div class="stage-list__heading">
        <h3 id="stages-heading">{SIDEBAR_TEXTS.stagesHeading}</h3>
        <span class="stage-list__counter">
          {done}
          {SIDEBAR_TEXTS.counterSeparator}
          {stages.length}
        </span>
      </div>
      <ol ref={list}>
        {stages.map((stage, position) => {
          const state = states[position];
          const StageIcon = rowIcon(stage, state);
          const current = state === 'active' || state === 'paused';
          return (
            <li key={`${position}-${stage.id}`} class={`stage stage--${state}`} aria-current={current ? 'step' : undefined}>
              <span class="stage__icon">
                <StageIcon size={18} strokeWidth={1.65} aria-hidden="true" />
              </span>
              <div class="stage__copy">
                <strong>{stage.title}</strong>
                <p>{stage.description}</p>
                <span class="stage__status">{STAGE_LABELS[state]}</span>
              </div>
              <span class="stage__number">{stageNumber(position)}</span>
            </li>
          );
        })}
      </ol>
    </section>
  );
}
