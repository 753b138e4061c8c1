// The launcher's host object, injected before any page script. Calls travel as JSON text through
// the "talvoren" script message handler; every reply is {"ok":…,"value"|"error":…}. Events come
// back through the dispatcher below, which the native side calls with the payload as JSON.
(() => {
  'use strict';
  const channel = window.webkit.messageHandlers.talvoren;
  const post = channel.postMessage.bind(channel);
  const listeners = new Map();

  const call = async (message) => {
    const reply = JSON.parse(await post(JSON.stringify(message)));
    if (reply.ok) return reply.value;
    throw reply.error;
  };
  const windowOperation = (operation) => async () => {
    await call({ kind: 'window', operation });
  };

  const host = Object.freeze({
    invoke: async (command, args) => call({ kind: 'invoke', command, args: args === undefined ? {} : args }),
    listen: async (event, handler) => {
      if (typeof handler !== 'function') throw 'invalid arguments for listen: the handler is not a function';
      const entry = { handler };
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event).add(entry);
      return () => {
        listeners.get(event)?.delete(entry);
      };
    },
    window: Object.freeze({
      minimize: windowOperation('minimize'),
      close: windowOperation('close'),
      startDragging: windowOperation('startDragging'),
    }),
  });

  const dispatch = (event, payload) => {
    for (const { handler } of [...(listeners.get(event) ?? [])]) {
      try {
        handler(payload);
      } catch (error) {
        queueMicrotask(() => {
          throw error;
        });
      }
    }
  };

  Object.defineProperty(window, '__TALVOREN_HOST__', { value: host, enumerable: true });
  Object.defineProperty(window, '__TALVOREN_DISPATCH__', { value: dispatch });

  // A primary press on an element marked as the drag region moves the window.
  window.addEventListener(
    'mousedown',
    (event) => {
      const target = event.target;
      if (event.button === 0 && target instanceof Element && target.hasAttribute('data-drag-region')) {
        host.window.startDragging().catch(() => {});
      }
    },
    true,
  );
})();
