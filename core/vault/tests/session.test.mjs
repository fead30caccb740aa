// The WebAssembly vault session under Node against the real server: sign-in and an item
// round trip, with the members read as plain values and keys kept inside WebAssembly.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { loadCore } from '../../wasm/load-node.mjs';
import { serverBin, startReferenceServer } from '../../testing/reference-server.mjs';

const core = await loadCore();

let server;
let baseUrl;

before(async () => {
  server = await startReferenceServer();
  baseUrl = server?.baseUrl;
});

after(() => server?.stop());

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
