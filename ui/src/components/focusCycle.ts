import { useEffect } from 'preact/hooks';

const CANDIDATES = 'button, summary, a[href], input, select, textarea, [tabindex]';

/** The page's keyboard stops in document order: enabled, shown and not taken out of the order. */
function tabStops(): HTMLElement[] {
  return [...document.querySelectorAll<HTMLElement>(CANDIDATES)].filter(
    (element) =>
      element.tabIndex >= 0 && !(element as HTMLButtonElement).disabled && element.getClientRects().length > 0,
  );
}

/**
 * Tab past the page's last stop (Shift+Tab before its first) would hand the focus to the window
 * around the page, which has nothing to take it, so the focus would vanish: it goes round to the
 * other end instead. With nothing focused the browser starts from the last pressed point, which
 * is followed here to know when that start lies beyond the last stop.
 */
export function useFocusCycle(): void {
  useEffect(() => {
    let pressed: Node | null = null;
    const onPress = (event: PointerEvent) => {
      pressed = event.target instanceof Node ? event.target : null;
    };
    const onKey = (event: KeyboardEvent) => {
      // WebKitGTK names Shift+Tab's key (ISO_Left_Tab) "Unidentified"; its code is still Tab.
      const tab = event.key === 'Tab' || (event.key === 'Unidentified' && event.code === 'Tab');
      if (!tab || event.defaultPrevented || event.altKey || event.ctrlKey || event.metaKey) return;
      const stops = tabStops();
      if (stops.length === 0) return;
      const forward = !event.shiftKey;
      const active = document.activeElement;
      const focused = active instanceof HTMLElement && active !== document.body ? active : null;
      let atEnd: boolean;
      if (focused) {
        atEnd = focused === (forward ? stops.at(-1) : stops[0]);
      } else if (pressed?.isConnected) {
        const from = pressed;
        const ahead = forward ? Node.DOCUMENT_POSITION_FOLLOWING : Node.DOCUMENT_POSITION_PRECEDING;
        atEnd = !stops.some((stop) => !stop.contains(from) && from.compareDocumentPosition(stop) & ahead);
      } else {
        return;
      }
      if (!atEnd) return;
      event.preventDefault();
      (forward ? stops[0] : stops.at(-1))!.focus();
    };
    document.addEventListener('pointerdown', onPress, true);
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('pointerdown', onPress, true);
      document.removeEventListener('keydown', onKey);
    };
  }, []);
}
