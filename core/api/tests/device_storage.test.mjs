// Token storage, device memory and the lock bridge of the WebAssembly build, over a desktop
// shell bridge written in JavaScript and a local storage stand-in.
import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { loadCore } from '../../wasm/load-node.mjs';

const core = await loadCore();

// The shell as the page's glue code presents it: the five secure storage commands over a
// Map, and events delivered by `emit`.
function fakeShell() {
  const shell = {
    inShell: true,
    entries: new Map(),
    commands: [],
    listeners: new Set(),
    failure: undefined,
    present: () => shell.inShell,
    invoke: async (command, args) => {
      shell.commands.push([command, args]);
      if (shell.failure) throw { message: shell.failure };
      switch (command) {
        case 'secure_get': return shell.entries.has(args.key) ? shell.entries.get(args.key) : null;
        case 'secure_set': shell.entries.set(args.key, args.value); return null;
        case 'secure_delete': shell.entries.delete(args.key); return null;
        case 'secure_clear': shell.entries.clear(); return null;
        case 'secure_list': return [...shell.entries.keys()];
        default: throw { message: `unknown command ${command}` };
      }
    },
    listen: (event, handler) => {
      const entry = { event, handler };
      shell.listeners.add(entry);
      return () => shell.listeners.delete(entry);
    },
    emit: (event) => { for (const l of [...shell.listeners]) if (l.event === event) l.handler({ payload: null }); },
  };
  return shell;
}

let local;
beforeEach(() => {
  local = new Map();
  globalThis.localStorage = {
    getItem: (k) => (local.has(k) ? local.get(k) : null),
    setItem: (k, v) => { local.set(k, String(v)); },
    removeItem: (k) => { local.delete(k); },
  };
});

test('device memory uses the credential store inside the shell', async () => {
  const shell = fakeShell();
  const memory = new core.DeviceMemory(shell);
  await memory.rememberDevice(' Ann@Example.COM ', 'A3-KEY');
  assert.deepEqual(shell.commands.map(([c, a]) => [c, a]), [
    ['secure_set', { key: 'secretKey', value: 'A3-KEY' }],
    ['secure_set', { key: 'email', value: 'ann@example.com' }],
  ]);
  assert.equal(await memory.recallEmail(), 'ann@example.com');
  assert.equal(await memory.recallSecretKey(), 'A3-KEY');
  assert.equal(local.size, 0);
});

test('device memory uses local storage in a browser and swallows failures', async () => {
  const shell = fakeShell();
  shell.inShell = false;
  const memory = new core.DeviceMemory(shell);
  await memory.rememberDevice('Ann@Example.com', 'A3-KEY');
  assert.deepEqual([...local.entries()].sort(), [['orv.device.email', 'ann@example.com'], ['orv.device.secretKey', 'A3-KEY']]);
  assert.equal(await memory.recallSecretKey(), 'A3-KEY');
  globalThis.localStorage = { getItem() { throw new Error('SecurityError'); }, setItem() { throw new Error('SecurityError'); } };
  await memory.rememberDevice('a@b.c', 'K');
  assert.equal(await memory.recallEmail(), undefined);
  shell.inShell = true;
  shell.failure = 'store locked';
  assert.equal(await memory.recallSecretKey(), undefined);
});

test('keychain token storage reads a lone token as none and reports command failures', async () => {
  const shell = fakeShell();
  const storage = new core.KeychainTokenStorage(shell);
  await storage.setTokens({ accessToken: 'a', refreshToken: 'r', accessExpiresAt: 1700000900000 });
  assert.equal(shell.entries.get('accessExpiresAt'), '1700000900000');
  assert.deepEqual(await storage.getTokens(), { accessToken: 'a', refreshToken: 'r', accessExpiresAt: 1700000900000 });
  shell.entries.delete('refreshToken');
  assert.equal(await storage.getTokens(), undefined);
  shell.entries.set('refreshToken', 'r');
  shell.entries.set('email', 'a@b.c');
  await storage.clear();
  assert.deepEqual([...shell.entries.keys()], ['email']);
  shell.failure = "secure_store: key 'x' is not an allowed secret name";
  await assert.rejects(storage.getTokens(), { message: "secure_store: key 'x' is not an allowed secret name" });
});

test('the lock bridge calls back on every lock event until unsubscribed', async () => {
  const shell = fakeShell();
  let locks = 0;
  assert.equal(core.isDesktop(shell), true);
  const stop = core.initDesktopLockBridge(shell, () => { locks += 1; });
  shell.emit('orv://lock');
  shell.emit('orv://other');
  shell.emit('orv://lock');
  assert.equal(locks, 2);
  stop();
  stop();
  shell.emit('orv://lock');
  assert.equal(locks, 2);
  await new Promise((resolve) => setTimeout(resolve, 0));
  assert.equal(shell.listeners.size, 0);

  shell.inShell = false;
  assert.equal(core.isDesktop(shell), false);
  const nothing = core.initDesktopLockBridge(shell, () => { locks += 1; });
  assert.equal(shell.listeners.size, 0);
  nothing();
});
