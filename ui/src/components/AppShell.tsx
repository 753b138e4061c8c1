import type { ComponentChildren } from 'preact';
import { useState } from 'preact/hooks';
import { FlaskConical, Minus, X } from 'lucide-preact';
import { closeWindow, minimizeWindow, type TalvorenHost } from '../host';
import { NOTICES, SHELL_TEXTS } from '../texts';
import { useFocusCycle } from './focusCycle';

interface AppShellProps {
  host: TalvorenHost | undefined;
  children: ComponentChildren;
}

export function AppShell({ host, children }: AppShellProps) {
  const [logoFailed, setLogoFailed] = useState(false);
  const [windowFailed, setWindowFailed] = useState(false);
  useFocusCycle();

  const windowOperation = (operation: (target: TalvorenHost) => Promise<void>) => () => {
    if (host) operation(host).catch(() => setWindowFailed(true));
  };

  return (
    <div class="app-shell">
      <header class="titlebar" data-drag-region="">
        <div class="brand" data-drag-region="">
          {logoFailed ? (
            <span class="brand__fallback">{SHELL_TEXTS.logoFallback}</span>
          ) : (
            <img src="/talvoren-logo.png" alt={SHELL_TEXTS.logoAlt} onError={() => setLogoFailed(true)} />
          )}
        </div>
        {host && (
          <div class="titlebar__actions">
            <button type="button" aria-label={SHELL_TEXTS.minimize} onClick={windowOperation(minimizeWindow)}>
              <Minus size={18} aria-hidden="true" />
            </button>
            <button
              type="button"
              class="titlebar__close"
              aria-label={SHELL_TEXTS.close}
              onClick={windowOperation(closeWindow)}
            >
              <X size={18} aria-hidden="true" />
            </button>
          </div>
        )}
      </header>
      {!host && (
        <div class="demo-banner" role="region" aria-label={SHELL_TEXTS.demoBannerLabel}>
          <FlaskConical size={16} aria-hidden="true" />
          <span>
            <strong>{SHELL_TEXTS.demoBannerBold}</strong>
            {SHELL_TEXTS.demoBannerText}
          </span>
        </div>
      )}
      {windowFailed && (
        <p class="app-notice" role="alert">
          {NOTICES.windowOperationFailed}
        </p>
      )}
      <div class="workspace">{children}</div>
    </div>
  );
}
