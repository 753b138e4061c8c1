import { useEffect, useRef, useState } from 'preact/hooks';
import { CircleQuestionMark } from 'lucide-preact';
import { MAIN_TEXTS } from '../texts';

/**
 * The help disclosure. Its open pop-over lies over the panel's button, so Escape and a press
 * anywhere outside it close it again.
 */
export function HelpPanel() {
  const panel = useRef<HTMLDetailsElement>(null);
  const [open, setOpen] = useState(false);

  useEffect(() => {
    const details = panel.current;
    if (!open || !details) return;
    const close = () => {
      details.open = false;
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape' || event.defaultPrevented) return;
      const inside = details.contains(document.activeElement);
      close();
      if (inside) details.querySelector('summary')?.focus();
    };
    const onPress = (event: PointerEvent) => {
      if (!(event.target instanceof Node) || !details.contains(event.target)) close();
    };
    document.addEventListener('keydown', onKey);
    document.addEventListener('pointerdown', onPress, true);
    return () => {
      document.removeEventListener('keydown', onKey);
      document.removeEventListener('pointerdown', onPress, true);
    };
  }, [open]);

  return (
    <details class="help-panel" ref={panel} onToggle={(event) => setOpen(event.currentTarget.open)}>
      <summary>
        <CircleQuestionMark size={18} aria-hidden="true" />
        <span>{MAIN_TEXTS.helpSummary}</span>
      </summary>
      <div class="help-panel__content">
        {MAIN_TEXTS.help.map((paragraph) => (
          <p key={paragraph}>{paragraph}</p>
        ))}
      </div>
    </details>
  );
}
