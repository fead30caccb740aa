// The WebAssembly vault session under Node against the real server: sign-in and an item
// round trip, with the members read as plain values and keys kept inside WebAssembly.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { loadCore, wasmDir } from '../../wasm/load-node.mjs';

const core = await loadCore();

// The server of the native build: BREVANE_NATIVE_DIR, else the build next to this
// WebAssembly build ("build/x-wasm" -> "build/x").
const buildDir = path.resolve(wasmDir, '../..');
const nativeDir =
  process.env.BREVANE_NATIVE_DIR ||
  path.join(path.dirname(buildDir), path.basename(buildDir).replace(/-wasm$/, ''));
const serverBin = process.env.BREVANE_SERVER_BIN || path.join(nativeDir, 'server/brevane-server');

let server;
let baseUrl;
let dataDir;

before(async () => {
  if (!fs.existsSync(serverBin)) return;
  dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'brevane-vault-node-'));
  server = spawn(serverBin, ['--listen', '127.0.0.1:0', '--data-dir', dataDir, '--database', ':memory:',
    '--no-access-log', '--rate-limit', '100000'], { stdio: ['ignore', 'pipe', 'inherit'] });
  const line = await new Promise((resolve, reject) => {
    let text = '';
    server.stdout.on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) resolve(text.split('\n')[0]);
    });
    server.on('exit', () => reject(new Error(`server exited: ${text}`)));
  });
  baseUrl = `http://127.0.0.1:${line.slice(line.lastIndexOf(':') + 1).trim()}`;
});

after(() => {
  server?.kill();
  if (dataDir) fs.rmSync(dataDir, { recursive: true, force: true });
});

function newSession() {
  return new core.VaultSession({ baseUrl, pageOrigin: 'http://app.test' });
}

test('sign-in and one item round trip', async (t) => {
  if (!server) return t.skip(`no server at ${serverBin}`);
  const a = newSession();
  let changes = 0;
  const unsubscribe = a.subscribe(() => { changes += 1; });
  assert.equal(a.lockState, 'locked');
  assert.equal(a.email, null);

  const email = ` Node${process.pid}@Example.COM `;
  const reg = await a.register(email, 'correct horse');
  assert.equal(reg.email, `node${process.pid}@example.com`);
  assert.equal(reg.signInAddress, 'http://app.test');
  assert.equal(typeof reg.secretKey, 'string');
  assert.equal(a.lockState, 'unlocked');
  assert.ok(changes > 0);
  assert.equal(a.vaults.length, 1);
  assert.equal(a.vaults[0].name, 'Personal');
  assert.equal('key' in a.vaults[0], false);

  const plain = core.newItemFromTemplate('login', { title: 'Mail' });
  plain.sections[0].fields[0].value = 'ann';
  const created = await a.createItem('login', a.vaults[0].id, plain);
  assert.equal(created.plain.overview.subtitle, 'ann');
  assert.equal(created.plain.overview.monogram, 'MA');
  a.lock();
  unsubscribe();
  assert.equal(a.lockState, 'locked');
  assert.deepEqual(a.items, []);
  assert.equal(a.email, reg.email);

  const b = newSession();
  assert.deepEqual(await b.unlock(reg.email, 'correct horse', reg.secretKey), {});
  const item = b.items.find((i) => i.id === created.id);
  assert.equal(item.plain.sections[0].fields[0].value, 'ann');
  assert.equal(item.deletedAt, null);
  assert.equal(core.matchesSearch(item.plain, 'ANN'), true);
  assert.deepEqual(b.searchItems('ANN'), [created.id]);
  assert.deepEqual(b.searchItems('nothing like it'), []);

  await b.updateItem(created.id, { ...item.plain, favorite: true });
  assert.equal(b.items.find((i) => i.id === created.id).plain.favorite, true);
  b.lock();

  const c = newSession();
  await assert.rejects(c.unlock(reg.email, 'wrong horse', reg.secretKey), (e) => {
    assert.ok(e instanceof Error);
    assert.ok(['ApiError', 'UnauthorizedError'].includes(e.name), e.name);
    assert.equal(typeof e.status, 'number');
    return true;
  });
  assert.equal(c.lockState, 'locked');
  await assert.rejects(c.createVault('x'), { message: 'Locked' });
  await assert.rejects(c.updateItem('nope', plain), { message: 'Item not found' });
  [a, b, c].forEach((s) => s.delete());
});

test('templates and helpers', () => {
  const login = core.getTemplate('login');
  assert.deepEqual(login.sections, ['Main']);
  assert.deepEqual(login.fields.map((f) => f.key), ['username', 'password', 'otp', 'website']);
  assert.throws(() => core.getTemplate('car'), { message: 'Unknown template id: car' });
  assert.equal(core.deriveMonogram('online banking'), 'OB');
  assert.equal(core.deriveMonogram('😀x'), '😀X');
});
