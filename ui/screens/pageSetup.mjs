// Runs inside the page before its script (Playwright sends its source): records security-policy
// violations and, when asked, stands in for the launcher's host object so a test can script a run.
export function pageSetup(options) {
  window.__violations = [];
  document.addEventListener(
    'securitypolicyviolation',
    (event) => window.__violations.push(`${event.violatedDirective} ${event.blockedURI}`),
    true,
  );
  if (!options.host) return;

  const calls = [];
  const handlers = {};
  const pending = {};
  window.__fake = {
    calls,
    emit(event, payload) {
      handlers[event]?.(payload);
    },
    settle(command, ok, value) {
      const next = pending[command].shift();
      if (ok) next.resolve(value);
      else next.reject(value);
    },
  };
  window.__TALVOREN_HOST__ = {
    invoke(command, args) {
      calls.push({ command, args });
      if (command === 'inspect_system') return Promise.resolve(options.inspection);
      if (command === 'cancel_installation') return Promise.resolve(null);
      return new Promise((resolve, reject) => (pending[command] ??= []).push({ resolve, reject }));
    },
    listen(event, handler) {
      if (options.refuseListeners) return Promise.reject(new Error('no event channel'));
      handlers[event] = handler;
      return Promise.resolve(() => delete handlers[event]);
    },
    window: {
      minimize: () => Promise.reject(new Error('minimize refused')),
      close: () => Promise.resolve(),
      startDragging: () => Promise.resolve(),
    },
  };
}
