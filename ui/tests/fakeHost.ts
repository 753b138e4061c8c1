import type { TalvorenHost, Unlisten } from '../src/host';

export interface Deferred<T> {
  promise: Promise<T>;
  resolve(value: T): void;
  reject(reason: unknown): void;
}

export function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/** Lets every pending promise chain run. */
export async function flush(): Promise<void> {
  for (let i = 0; i < 20; i += 1) await Promise.resolve();
}

export interface Call {
  command: string;
  args?: Record<string, unknown>;
}

/** A scripted host: every command waits until the test answers it. */
export class FakeHost implements TalvorenHost {
  readonly calls: Call[] = [];
  readonly pending = new Map<string, Deferred<unknown>[]>();
  readonly handlers = new Map<string, (payload: unknown) => void>();
  readonly registrations = new Map<string, Deferred<Unlisten>>();
  readonly removed: string[] = [];
  readonly window = {
    minimize: () => Promise.resolve(),
    close: () => Promise.resolve(),
    startDragging: () => Promise.resolve(),
  };

  invoke(command: string, args?: Record<string, unknown>): Promise<unknown> {
    this.calls.push(args === undefined ? { command } : { command, args });
    const answer = deferred<unknown>();
    this.pending.set(command, [...(this.pending.get(command) ?? []), answer]);
    return answer.promise;
  }

  listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten> {
    this.handlers.set(event, handler);
    const registration = deferred<Unlisten>();
    this.registrations.set(event, registration);
    return registration.promise;
  }

  /** Settles the oldest unanswered call of a command. */
  answer(command: string, value: unknown = null): void {
    this.take(command).resolve(value);
  }

  fail(command: string, reason: unknown): void {
    this.take(command).reject(reason);
  }

  acceptListener(event: string): void {
    this.registrations.get(event)!.resolve(() => this.removed.push(event));
  }

  refuseListener(event: string): void {
    this.registrations.get(event)!.reject(new Error('listen refused'));
  }

  emit(event: string, payload: unknown): void {
    this.handlers.get(event)?.(payload);
  }

  commands(): string[] {
    return this.calls.map((call) => call.command);
  }

  private take(command: string): Deferred<unknown> {
    const queue = this.pending.get(command) ?? [];
    const next = queue.shift();
    if (!next) throw new Error(`no pending ${command}`);
    return next;
  }
}
