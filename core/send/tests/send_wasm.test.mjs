// The Send client as the composer and viewer pages call it: the WebAssembly module under
// Node against the real reference server, and the link and text functions.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { loadCore } from '../../wasm/load-node.mjs';
import { serverBin, startReferenceServer } from '../../testing/reference-server.mjs';

const core = await loadCore();

let server;
before(async () => { server = await startReferenceServer(); });
after(() => server?.stop());

test('a secret goes through create, meta and view, and is gone after its last view', async (t) => {
  if (!server) return t.skip(`no server at ${serverBin}`);
  const client = new core.SendClient({ baseUrl: server.baseUrl });
  const sealed = core.sealSecret('the vault code is 0451', 'river');
  const created = await client.createSend({
    blob: sealed.blob, maxViews: 2, expiresInSeconds: 3600, passphraseProtected: true,
  });
  assert.match(created.id, /^[A-Za-z0-9_-]+$/);
  assert.ok(Date.parse(created.expiresAt) > Date.now());

  const meta = await client.getSendMeta(created.id);
  assert.equal(meta.status, 'ok');
  assert.deepEqual({ ...meta.meta, expiresAt: undefined },
    { exists: true, consumed: false, viewsRemaining: 2, expiresAt: undefined, passphraseProtected: true });
  // The same meta an hour and a second later is past its expiry.
  assert.equal((await client.getSendMeta(created.id, Date.parse(created.expiresAt) + 1000)).status, 'gone');

  const link = core.buildSendLink('https://send.example/', created.id, sealed.keyFragment);
  const viewed = await client.viewSend(core.idFromPathname(new URL(link).pathname));
  assert.equal(viewed.viewsRemaining, 1);
  const key = core.keyFromHash(new URL(link).hash);
  assert.equal(core.openSecret(viewed.blob, key, 'river'), 'the vault code is 0451');
  assert.throws(() => core.openSecret(viewed.blob, key), { message: 'This secret is passphrase-protected.' });

  await client.viewSend(created.id);
  await assert.rejects(client.viewSend(created.id),
    { name: 'SendGoneError', message: 'This secret is no longer available.' });
  assert.ok(['gone', 'unknown'].includes((await client.getSendMeta(created.id)).status));
  assert.equal((await client.getSendMeta('no-such-secret')).status, 'unknown');
  await assert.rejects(client.viewSend('no-such-secret'), { name: 'SendGoneError' });
});

test('a bad create request reaches the caller as the server\'s error', async (t) => {
  if (!server) return t.skip(`no server at ${serverBin}`);
  const client = new core.SendClient({ baseUrl: server.baseUrl });
  await assert.rejects(client.createSend({ blob: 'not a blob', maxViews: 1, expiresInSeconds: 3600 }),
    (e) => e.name === 'ApiError' && e.status === 400);
});

test('a stored token goes with createSend only', async (t) => {
  const requests = [];
  const realFetch = globalThis.fetch;
  globalThis.fetch = async (url, init) => {
    requests.push({ url: String(url), auth: new Headers(init?.headers).get('authorization') });
    return new Response(JSON.stringify({ id: 'a b', expiresAt: '2030-01-01T00:00:00.000Z' }),
      { status: 200, headers: { 'content-type': 'application/json' } });
  };
  t.after(() => { globalThis.fetch = realFetch; });
  const storage = { getTokens: () => ({ accessToken: 'tok', refreshToken: 'r', accessExpiresAt: 0 }),
    setTokens() {}, clear() {} };
  const client = new core.SendClient({ baseUrl: 'http://api.test/', storage });
  await client.createSend({ blob: 'b', maxViews: 1, expiresInSeconds: 300 });
  await client.viewSend('a b');
  assert.deepEqual(requests, [
    { url: 'http://api.test/v1/sends', auth: 'Bearer tok' },
    { url: 'http://api.test/v1/sends/a%20b/view', auth: null },
  ]);
});

test('link and text functions and the constants', () => {
  assert.equal(core.buildSendLink('https://a.test//', 'x/y', 'K'), 'https://a.test/s/x%2Fy#K');
  for (const [pathname, id] of [['/s/abc', 'abc'], ['/s/abc/', 'abc'], ['/s/', null], ['/s/a/b', null],
    ['/s/a%2Fb', 'a/b'], ['/s/%E0%A4%A', '%E0%A4%A'], ['/x/abc', null]]) {
    assert.equal(core.idFromPathname(pathname), id, pathname);
  }
  assert.equal(core.keyFromHash('#'), null);
  assert.equal(core.keyFromHash('abc'), 'abc');
  assert.equal(core.keyFromHash('#abc'), 'abc');

  const now = Date.parse('2026-01-01T00:00:00Z');
  const at = (ms) => new Date(now + ms).toISOString();
  for (const [ahead, words] of [[29e3, 'in 0 minutes'], [60e3, 'in 1 minute'], [90 * 60e3, 'in 2 hours'],
    [36 * 3600e3, 'in 2 days'], [(23 * 60 + 40) * 60e3, 'in 1 day'], [0, 'expired']]) {
    assert.equal(core.expiresInWords(at(ahead), now), words, words);
  }
  assert.equal(core.expiresInWords('whenever', now), 'soon');
  assert.equal(core.viewsLabel(1), '1 view');
  assert.equal(core.viewsLabel(0), '0 views');

  assert.deepEqual(core.EXPIRY_OPTIONS.map((o) => [o.label, o.seconds]),
    [['5 minutes', 300], ['1 hour', 3600], ['1 day', 86400], ['7 days', 604800]]);
  assert.equal(core.MAX_VIEWS_CEILING, 10);
  assert.equal(core.SECRET_MAX_BYTES, 102400);
  assert.ok(Object.isFrozen(core.EXPIRY_OPTIONS) && Object.isFrozen(core.EXPIRY_OPTIONS[0]));
});
