import type { ComponentType, RefObject } from 'preact';
import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import {
  ArrowRight, Check, Clock, Download, Gauge, LoaderCircle, RotateCcw, Square, TriangleAlert, type LucideProps,
} from 'lucide-preact';
import { clampPercent, formatBytes, formatSpeed, formatTimeLeft, roundPercent } from '../installer/formatters';
import type { InstallStatus, ProgressRecord } from '../installer/types';
import { DEMO_TEXTS, PANEL_TEXTS, STATUS_TEXTS } from '../texts';

type Icon = ComponentType<LucideProps>;

interface PanelProps {
  status: InstallStatus;
  progress: ProgressRecord;
  notice: string;
  connected: boolean;
  isDemo: boolean;
  onStart: () => void;
  onCancel: () => void;
}

interface StatusView {
  pill: string;
  pillIcon: Icon;
  headline: string;
  detail: string;
  hint: string;
  button: string;
  buttonIcon: Icon;
  busy: boolean;
}

const PILL_ICONS: Record<InstallStatus, Icon> = {
  ready: Download,
  running: LoaderCircle,
  cancelling: LoaderCircle,
  cancelled: Square,
  complete: Check,
  error: TriangleAlert,
};

export function statusView({ status, progress, connected, isDemo }: PanelProps): StatusView {
  const busy = status === 'running' || status === 'cancelling';
  const idleHint = !connected ? PANEL_TEXTS.hintNotConnected : isDemo ? PANEL_TEXTS.hintDemo : PANEL_TEXTS.hintReady;
  const base = {
    pill: STATUS_TEXTS[status].pill,
    pillIcon: PILL_ICONS[status],
    headline: progress.title,
    detail: progress.detail,
    hint: busy ? PANEL_TEXTS.hintBusy : idleHint,
    buttonIcon: busy ? Square : ArrowRight,
    busy,
  };
  switch (status) {
    case 'ready':
      return { ...base, button: isDemo ? DEMO_TEXTS.readyButton : STATUS_TEXTS.ready.button };
    case 'running':
      return { ...base, button: STATUS_TEXTS.running.button };
    case 'cancelling':
    case 'cancelled': {
      const texts = STATUS_TEXTS[status];
      return { ...base, headline: texts.headline, detail: texts.detail, button: texts.button };
    }
    case 'complete':
      return {
        ...base,
        headline: isDemo ? DEMO_TEXTS.completeHeadline : STATUS_TEXTS.complete.headline,
        detail: isDemo ? DEMO_TEXTS.completeDetail : STATUS_TEXTS.complete.detail,
        hint: isDemo ? PANEL_TEXTS.hintDemoComplete : PANEL_TEXTS.hintComplete,
        button: isDemo ? DEMO_TEXTS.completeButton : STATUS_TEXTS.complete.button,
        buttonIcon: RotateCcw,
      };
    case 'error':
      return { ...base, button: STATUS_TEXTS.error.button, buttonIcon: RotateCcw };
  }
}

export function transferFigures(status: InstallStatus, progress: ProgressRecord) {
  const downloading = status === 'running' && progress.phase === 'downloading';
  return {
    downloaded:
      progress.totalBytes > 0
        ? `${formatBytes(progress.downloadedBytes)}${PANEL_TEXTS.bytesSeparator}${formatBytes(progress.totalBytes)}`
        : PANEL_TEXTS.none,
    speed:
      downloading && progress.speedBytesPerSecond > 0 ? formatSpeed(progress.speedBytesPerSecond) : PANEL_TEXTS.none,
    timeLeft: downloading
      ? formatTimeLeft(progress.totalBytes, progress.downloadedBytes, progress.speedBytesPerSecond)
      : PANEL_TEXTS.none,
  };
}

/** The attributes of a 0–100 progress bar for assistive technology. */
const progressBar = (label: string, value: number) =>
  ({ role: 'progressbar', 'aria-label': label, 'aria-valuemin': 0, 'aria-valuemax': 100, 'aria-valuenow': value }) as const;

function ProgressOrbit({ value }: { value: number }) {
  const shown = roundPercent(value);
  return (
    <div class="progress-orbit" {...progressBar(PANEL_TEXTS.ringLabel, shown)}>
      <svg viewBox="0 0 160 160" aria-hidden="true">
        <circle class="progress-orbit__track" cx="80" cy="80" r="70" />
        <circle
          class="progress-orbit__value"
          cx="80"
          cy="80"
          r="70"
          pathLength={100}
          stroke-dasharray="100"
          stroke-dashoffset={100 - value}
        />
      </svg>
      <div class="progress-orbit__center">
        <strong>
          {shown}
          <span>{PANEL_TEXTS.percent}</span>
        </strong>
        <span>{PANEL_TEXTS.ringCaption}</span>
      </div>
    </div>
  );
}

function TransferPanel({ status, progress }: { status: InstallStatus; progress: ProgressRecord }) {
  const item = clampPercent(progress.itemProgress);
  const shown = roundPercent(item);
  const figures = transferFigures(status, progress);
  return (
    <div class="transfer-panel">
      <div class="linear-progress__label">
        <span>{PANEL_TEXTS.stageProgress}</span>
        <strong>
          {shown}
          {PANEL_TEXTS.percent}
        </strong>
      </div>
      <div class="linear-progress" {...progressBar(PANEL_TEXTS.stageProgress, shown)}>
        <span class="linear-progress__fill" style={{ transform: `scaleX(${item / 100})` }} />
      </div>
      <dl class="transfer-stats">
        {(
          [
            [Download, PANEL_TEXTS.downloaded, figures.downloaded],
            [Gauge, PANEL_TEXTS.speed, figures.speed],
            [Clock, PANEL_TEXTS.timeLeft, figures.timeLeft],
          ] as const
        ).map(([FigureIcon, term, value]) => (
          <div key={term}>
            <dt>
              <FigureIcon size={16} aria-hidden="true" />
              {term}
            </dt>
            <dd>{value}</dd>
          </div>
        ))}
      </dl>
    </div>
  );
}

/**
 * Where the last whole line of a text area ends, in pixels from the area's top, while the area
 * holds more below what it shows; null when the rest of the text is in view.
 */
function visibleTextEnd(area: HTMLElement): number | null {
  if (area.scrollHeight - area.scrollTop - area.clientHeight < 1) return null;
  const top = area.getBoundingClientRect().top + area.clientTop;
  const bottom = top + area.clientHeight;
  let end: number | null = null;
  const texts = document.createTreeWalker(area, NodeFilter.SHOW_TEXT);
  const range = document.createRange();
  for (let node = texts.nextNode(); node; node = texts.nextNode()) {
    range.selectNodeContents(node);
    for (const line of range.getClientRects()) {
      if (line.bottom <= bottom + 0.5 && line.bottom > top) end = Math.max(end ?? 0, line.bottom - top);
    }
  }
  return end;
}

/**
 * Follows the area's text end as the text, the area's size, its scrolling and the fonts change;
 * the stylesheet hides what lies below that end and fades the line above it, so a text that goes
 * on shows it and never ends in a line cut through its middle.
 */
function useVisibleTextEnd(area: RefObject<HTMLElement>, text: string): number | null {
  const [end, setEnd] = useState<number | null>(null);
  useLayoutEffect(() => {
    const element = area.current;
    if (!element) return;
    const measure = () => setEnd(visibleTextEnd(element));
    measure();
    const resized = new ResizeObserver(measure);
    resized.observe(element);
    for (const child of element.children) resized.observe(child);
    element.addEventListener('scroll', measure, { passive: true });
    document.fonts.addEventListener('loadingdone', measure);
    return () => {
      resized.disconnect();
      element.removeEventListener('scroll', measure);
      document.fonts.removeEventListener('loadingdone', measure);
    };
  }, [text]);
  return end;
}

export function InstallationPanel(props: PanelProps) {
  const { status, progress, notice, connected, onStart, onCancel } = props;
  const view = statusView(props);
  const PillIcon = view.pillIcon;
  const ButtonIcon = view.buttonIcon;
  const overall = status === 'complete' ? 100 : clampPercent(progress.overallProgress);
  const textArea = useRef<HTMLDivElement>(null);
  const textEnd = useVisibleTextEnd(textArea, `${view.headline}\n${view.detail}`);
  return (
    <section class={`installation-panel installation-panel--${status}`} aria-labelledby="progress-heading">
      <div class="installation-panel__body">
        <div class="progress-hero">
          <div class="progress-copy">
            <span class={`status-pill status-pill--${status}`}>
              <PillIcon size={16} class={view.busy ? 'spin' : undefined} aria-hidden="true" />
              {view.pill}
            </span>
            <div
              ref={textArea}
              class={textEnd === null ? 'progress-copy__text' : 'progress-copy__text progress-copy__text--more'}
              style={textEnd === null ? undefined : { '--text-end': `${textEnd}px` }}
              role={status === 'error' ? 'alert' : 'status'}
              aria-atomic="true"
            >
              <h2 id="progress-heading">{view.headline}</h2>
              <p class="progress-copy__detail">{view.detail}</p>
            </div>
          </div>
          <ProgressOrbit value={overall} />
        </div>
        {status !== 'ready' && <TransferPanel status={status} progress={progress} />}
        {notice && (
          <p class="inline-notice" role="alert">
            <TriangleAlert size={18} aria-hidden="true" />
            <span>{notice}</span>
          </p>
        )}
      </div>
      <div class="installation-panel__actions">
        <p class="installation-panel__hint">{view.hint}</p>
        <button
          type="button"
          class={`button ${view.busy ? 'button--secondary' : 'button--primary'}`}
          disabled={status === 'cancelling' || !connected}
          onClick={(event) => {
            // The button becomes Cancel under the pointer: the further clicks of the multi-click
            // that started the run (the engine counts them by the desktop's double-click time)
            // must not cancel it. Keyboard presses count 0 and a new click 1.
            if (!view.busy) onStart();
            else if (event.detail <= 1) onCancel();
          }}
        >
          {view.button}
          <ButtonIcon size={view.busy ? 16 : 18} aria-hidden="true" />
        </button>
      </div>
    </section>
  );
}
