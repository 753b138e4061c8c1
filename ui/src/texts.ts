// Every text the page shows, in one place.
import type { ProgressRecord, StageEntry } from './installer/types';

export const CANCELLED_MESSAGE = 'Instalacja została anulowana.';

export const SYSTEM_TEXTS = {
  checking: 'Sprawdzanie systemu…',
  demo: 'Sprawdzanie systemu dostępne w aplikacji Windows.',
  inspectionFailed: 'Nie udało się sprawdzić systemu. Spróbujemy ponownie podczas instalacji.',
  compatiblePrefix: 'MTA:SA ',
  compatibleDefaultVersion: '1.6',
  compatibleSuffix: ' — wersja zgodna',
  mtaOutdated: 'MTA:SA wymaga aktualizacji',
  gtaFound: 'GTA: San Andreas wykryte',
  nothingFound: 'Instalacja gry nie została wykryta',
} as const;

export const NOTICES = {
  notConnected: 'Nie można połączyć się z instalatorem. Zamknij i otwórz launcher ponownie.',
  cancelFailed: 'Nie udało się wysłać anulowania. Spróbuj ponownie.',
  windowOperationFailed: 'Nie udało się wykonać operacji okna. Spróbuj ponownie.',
} as const;

export const RUN_TEXTS = {
  startTitle: 'Sprawdzanie instalacji',
  startDetail: 'Przygotowujemy instalację i sprawdzamy dostępne pakiety…',
  failedTitle: 'Nie udało się ukończyć instalacji',
} as const;

export const SHELL_TEXTS = {
  logoAlt: 'Talvoren',
  logoFallback: 'Talvoren',
  minimize: 'Minimalizuj okno',
  close: 'Zamknij launcher',
  demoBannerLabel: 'Tryb demonstracyjny',
  demoBannerBold: 'Tryb demonstracyjny.',
  demoBannerText: ' Podgląd nie pobiera ani nie instaluje plików.',
} as const;

export const SIDEBAR_TEXTS = {
  label: 'Przebieg instalacji',
  eyebrow: 'Krok po kroku',
  heading: 'Twoja droga do powrotu',
  intro: 'Sprawdzimy grę, przygotujemy klienta i pobierzemy potrzebne zasoby.',
  systemCaption: 'Twój komputer',
  stagesHeading: 'Etapy instalacji',
  counterSeparator: ' / ',
} as const;

export const STAGE_LABELS = {
  pending: 'Oczekuje',
  active: 'W toku',
  paused: 'Zatrzymano',
  done: 'Gotowe',
  error: 'Błąd',
} as const;

export const MAIN_TEXTS = {
  eyebrow: 'Witaj ponownie',
  heading: 'Wróć do swojej historii.',
  intro: 'Przygotuj się do powrotu w kilku prostych krokach.',
  helpSummary: 'Co warto wiedzieć przed instalacją?',
  help: [
    'Potrzebujesz połączenia z internetem i legalnej kopii GTA: San Andreas. Launcher sprawdzi dostępne pliki oraz zgodność klienta MTA:SA.',
    'Możesz anulować instalację. Zatrzymanie nastąpi po zakończeniu bieżącej operacji. Ponowne rozpoczęcie ponownie sprawdzi pliki.',
    'Po ukończeniu instalacji połączysz się z serwerem przez skrót na pulpicie.',
  ],
} as const;

export const PANEL_TEXTS = {
  ringLabel: 'Całkowity postęp instalacji',
  ringCaption: 'ukończono',
  percent: '%',
  stageProgress: 'Postęp bieżącego etapu',
  downloaded: 'Pobrano',
  speed: 'Prędkość',
  timeLeft: 'Pozostało',
  none: '—',
  bytesSeparator: ' / ',
  perSecond: '/s',
  hintReady: 'Launcher automatycznie przeprowadzi Cię przez kolejne etapy.',
  hintNotConnected: 'Oczekiwanie na połączenie z instalatorem.',
  hintBusy: 'Pozostaw launcher otwarty do zakończenia operacji.',
  hintComplete: 'Pliki są gotowe do gry.',
  hintDemo: 'Zobacz, jak przebiega przygotowanie gry.',
  hintDemoComplete: 'Możesz ponownie obejrzeć cały przebieg.',
} as const;

export const STATUS_TEXTS = {
  ready: { pill: 'Gotowy do rozpoczęcia', button: 'Rozpocznij instalację' },
  running: { pill: 'Instalacja w toku', button: 'Anuluj instalację' },
  cancelling: {
    pill: 'Zatrzymywanie instalacji',
    headline: 'Kończymy bieżącą operację',
    detail: 'Poczekaj na potwierdzenie zatrzymania, zanim rozpoczniesz ponownie.',
    button: 'Zatrzymywanie…',
  },
  cancelled: {
    pill: 'Instalacja anulowana',
    headline: 'Instalacja została zatrzymana',
    detail: 'Możesz rozpocząć ponownie. Launcher jeszcze raz sprawdzi potrzebne pliki.',
    button: 'Rozpocznij ponownie',
  },
  complete: {
    pill: 'Instalacja ukończona',
    headline: 'Wszystko gotowe. Do zobaczenia w grze!',
    detail: 'Uruchom skrót Talvoren na pulpicie, aby połączyć się z serwerem.',
    button: 'Sprawdź pliki ponownie',
  },
  error: { pill: 'Instalacja przerwana', button: 'Spróbuj ponownie' },
} as const;

export const DEMO_TEXTS = {
  readyButton: 'Uruchom demonstrację',
  completeHeadline: 'Podgląd instalacji zakończony',
  completeDetail: 'To był przykładowy przebieg. Żadne pliki ani skróty nie zostały utworzone.',
  completeButton: 'Powtórz demonstrację',
} as const;

export const DEFAULT_STAGES: readonly StageEntry[] = [
  { id: 'environment', title: 'Weryfikacja', description: 'Wstępna weryfikacja', status: 'pending' },
  { id: 'gta', title: 'Grand Theft Auto: San Andreas', description: 'Weryfikacja wersji gry', status: 'pending' },
  { id: 'mta', title: 'Instalacja MTA:SA 1.6', description: 'Instalacja lub aktualizacja klienta', status: 'pending' },
  { id: 'resources', title: 'Zasoby Talvoren', description: 'Instalacja zasobów serwera', status: 'pending' },
  { id: 'integrity', title: 'Weryfikacja plików', description: 'Weryfikacja integralności plików', status: 'pending' },
  { id: 'shortcut', title: 'Skrót na pulpicie', description: 'Szybkie połączenie', status: 'pending' },
];

export const IDLE_PROGRESS: ProgressRecord = {
  stageId: 'environment',
  phase: 'checking',
  title: 'Przygotuj się do gry',
  detail: 'Launcher sprawdzi instalację GTA:SA i MTA:SA 1.6, a następnie bezpiecznie pobierze zasoby serwera.',
  downloadedBytes: 0,
  totalBytes: 0,
  speedBytesPerSecond: 0,
  itemProgress: 0,
  overallProgress: 0,
};

type Frame = Pick<ProgressRecord, 'stageId' | 'phase' | 'title' | 'detail'> &
  Partial<Pick<ProgressRecord, 'downloadedBytes' | 'totalBytes' | 'speedBytesPerSecond' | 'itemProgress' | 'overallProgress'>>;

const frame = (values: Frame): ProgressRecord => ({ ...IDLE_PROGRESS, ...values });

export const DEMO_FRAMES: readonly ProgressRecord[] = [
  frame({
    stageId: 'environment', phase: 'checking', title: 'Sprawdzanie środowiska',
    detail: 'Wykrywanie GTA:SA i klienta MTA:SA 1.6…', itemProgress: 72, overallProgress: 8,
  }),
  frame({
    stageId: 'gta', phase: 'verifying', title: 'Grand Theft Auto: San Andreas',
    detail: 'Znaleziono istniejącą, licencjonowaną instalację. Sprawdzanie plików gry…',
    itemProgress: 100, overallProgress: 24,
  }),
  frame({
    stageId: 'mta', phase: 'downloading', title: 'Pobieranie MTA:SA 1.6', detail: 'mta-sa-1.6-client.exe',
    downloadedBytes: 82418688, totalBytes: 132120576, speedBytesPerSecond: 8912896, itemProgress: 62, overallProgress: 43,
  }),
  frame({
    stageId: 'resources', phase: 'downloading', title: 'Pobieranie zasobów Talvoren',
    detail: 'talvoren-assets-v4.zip • pakiet 3 z 5',
    downloadedBytes: 748683264, totalBytes: 1342177280, speedBytesPerSecond: 12687360, itemProgress: 56, overallProgress: 68,
  }),
  frame({
    stageId: 'integrity', phase: 'verifying', title: 'Weryfikowanie repozytorium',
    detail: 'Porównywanie sum SHA-256 wszystkich 1 284 elementów…',
    downloadedBytes: 1342177280, totalBytes: 1342177280, itemProgress: 81, overallProgress: 88,
  }),
  frame({
    stageId: 'shortcut', phase: 'complete', title: 'Przygoda czeka',
    detail: 'Instalacja zakończona. Skrót Talvoren jest już na Twoim pulpicie.',
    downloadedBytes: 1342177280, totalBytes: 1342177280, itemProgress: 100, overallProgress: 100,
  }),
];
