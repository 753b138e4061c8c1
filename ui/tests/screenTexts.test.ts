import { describe, expect, it } from 'vitest';
import { transferFigures } from '../src/components/InstallationPanel';
import { Download, FileCheck, Gamepad2, Link, PackageCheck, ShieldCheck } from 'lucide-preact';
import { stageIcon, stageNumber } from '../src/components/StageList';
import { systemText } from '../src/installer/systemText';
import type { InstallStatus, SystemInspection } from '../src/installer/types';
import { IDLE_PROGRESS } from '../src/texts';

const inspection = (values: Partial<SystemInspection>): SystemInspection => ({
  gtaInstalled: false, gtaPath: null, mtaInstalled: false, mtaCompatible: false, mtaVersion: null, mtaPath: null, ...values,
});

describe('system line', () => {
  it.each<[string, SystemInspection | null, string]>([
    ['no inspection yet', null, 'Sprawdzanie systemu…'],
    ['a compatible MTA:SA', inspection({ mtaInstalled: true, mtaCompatible: true, mtaVersion: '1.6.1', gtaInstalled: true }), 'MTA:SA 1.6.1 — wersja zgodna'],
    ['a compatible MTA:SA without a version', inspection({ mtaInstalled: true, mtaCompatible: true }), 'MTA:SA 1.6 — wersja zgodna'],
    ['an old MTA:SA', inspection({ mtaInstalled: true, mtaVersion: '1.5', gtaInstalled: true }), 'MTA:SA wymaga aktualizacji'],
    ['only GTA:SA', inspection({ gtaInstalled: true }), 'GTA: San Andreas wykryte'],
    ['nothing', inspection({}), 'Instalacja gry nie została wykryta'],
  ])('%s', (_case, value, text) => {
    expect(systemText(value, 'Sprawdzanie systemu…')).toBe(text);
  });
});

describe('transfer figures', () => {
  const downloading = { ...IDLE_PROGRESS, phase: 'downloading', downloadedBytes: 0, totalBytes: 132120576, speedBytesPerSecond: 1048576 };

  it.each<[string, InstallStatus, typeof downloading, { downloaded: string; speed: string; timeLeft: string }]>([
    ['a download that has not started', 'running', downloading, { downloaded: '0 MB / 126 MB', speed: '1 MB/s', timeLeft: '3 min' }],
    ['a download while cancelling', 'cancelling', downloading, { downloaded: '0 MB / 126 MB', speed: '—', timeLeft: '—' }],
    ['a verifying step', 'running', { ...downloading, phase: 'verifying' }, { downloaded: '0 MB / 126 MB', speed: '—', timeLeft: '—' }],
    ['a download without speed', 'running', { ...downloading, speedBytesPerSecond: 0 }, { downloaded: '0 MB / 126 MB', speed: '—', timeLeft: '—' }],
    ['a step without bytes', 'running', { ...downloading, totalBytes: 0 }, { downloaded: '—', speed: '1 MB/s', timeLeft: '—' }],
  ])('%s', (_case, status, progress, figures) => {
    expect(transferFigures(status, progress)).toEqual(figures);
  });
});

it('numbers stages with at least two digits', () => {
  expect([0, 8, 9, 99].map(stageNumber)).toEqual(['01', '09', '10', '100']);
});

describe('pending stage icons', () => {
  it.each([
    ['environment', ShieldCheck],
    ['gta', Gamepad2],
    ['mta', Download],
    ['resources', PackageCheck],
    ['integrity', FileCheck],
    ['shortcut', Link],
    ['custom_stage', PackageCheck],
    // Names every plain object carries must not pass for known stages.
    ['constructor', PackageCheck],
    ['toString', PackageCheck],
    ['__proto__', PackageCheck],
  ])('stage %s', (id, icon) => {
    expect(stageIcon(id)).toBe(icon);
  });
});
