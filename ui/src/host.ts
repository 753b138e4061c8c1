// The native side's page interface. This is the only module that touches the host object;
// everything else receives a `TalvorenHost` (tests hand in a fake).

export type Unlisten = () => void;

export interface TalvorenHost {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten>;
  window: {
    minimize(): Promise<void>;
    close(): Promise<void>;
    startDragging(): Promise<void>;
  };
}

declare global {
  interface Window {
    __TALVOREN_HOST__?: TalvorenHost;
  }
}

/** The launcher's window defines the host object before the page runs; without it the page is a demonstration. */
export function findHost(): TalvorenHost | undefined {
  return typeof window === 'undefined' ? undefined : window.__TALVOREN_HOST__;
}

/** Calls one host operation; a synchronous throw becomes a rejection so callers handle one path. */
export function callHost<T>(operation: () => Promise<T>): Promise<T> {
  try {
    return Promise.resolve(operation());
  } catch (error) {
    return Promise.reject(error);
  }
}

export function minimizeWindow(host: TalvorenHost): Promise<void> {
  return callHost(() => host.window.minimize());
}

export function closeWindow(host: TalvorenHost): Promise<void> {
  return callHost(() => host.window.close());
}

export function invokeCommand(host: TalvorenHost, command: string, args?: Record<string, unknown>): Promise<unknown> {
  return callHost(() => (args === undefined ? host.invoke(command) : host.invoke(command, args)));
}

export function listenTo(host: TalvorenHost, event: string, handler: (payload: unknown) => void): Promise<Unlisten> {
  return callHost(() => host.listen(event, handler));
}
