import { Monitor } from 'lucide-preact';
import type { TalvorenHost } from '../host';
import { systemText } from '../installer/systemText';
import { useInstaller } from '../installer/useInstaller';
import { MAIN_TEXTS, SIDEBAR_TEXTS } from '../texts';
import { AppShell } from './AppShell';
import { HelpPanel } from './HelpPanel';
import { InstallationPanel } from './InstallationPanel';
import { StageList } from './StageList';

export function InstallerPage({ host }: { host: TalvorenHost | undefined }) {
  const installer = useInstaller(host);
  return (
    <AppShell host={host}>
      <aside class="sidebar" aria-label={SIDEBAR_TEXTS.label}>
        <div class="sidebar__intro">
          <p class="eyebrow">{SIDEBAR_TEXTS.eyebrow}</p>
          <h2>{SIDEBAR_TEXTS.heading}</h2>
          <p>{SIDEBAR_TEXTS.intro}</p>
        </div>
        <StageList stages={installer.stages} status={installer.status} />
        <div class="system-status">
          <Monitor size={20} aria-hidden="true" />
          <div>
            <strong>{SIDEBAR_TEXTS.systemCaption}</strong>
            <p>{systemText(installer.inspection, installer.systemMessage)}</p>
          </div>
        </div>
      </aside>
      <main class="main-content" id="main-content">
        <div class="page-heading">
          <p class="eyebrow">{MAIN_TEXTS.eyebrow}</p>
          <h1>{MAIN_TEXTS.heading}</h1>
          <p>{MAIN_TEXTS.intro}</p>
        </div>
        <InstallationPanel
          status={installer.status}
          progress={installer.progress}
          notice={installer.notice}
          connected={installer.connected}
          isDemo={installer.isDemo}
          onStart={() => void installer.start()}
          onCancel={() => void installer.cancel()}
        />
        <HelpPanel />
      </main>
    </AppShell>
  );
}
