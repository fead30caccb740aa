// The WebAssembly API client over Node's fetch against a loopback server: requests really
// leave through fetch, and failures reach JavaScript with their type name and fields.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { loadCore } from '../../wasm/load-node.mjs';

const core = await loadCore();

const seen = [];
const server = http.createServer((req, res) => {
  let body = '';
  req.on('data', (chunk) => { body += chunk; });
  req.on('end', () => {
    seen.push({ method: req.method, url: req.url, headers: req.headers, body });
    const reply = (status, value, type = 'application/json') => {
      res.writeHead(status, { 'Content-Type': type });
      res.end(typeof value === 'string' ? value : JSON.stringify(value));
    };
    switch (`${req.method} ${req.url}`) {
      case 'GET /v1/health': return reply(200, { ok: true });
      case 'POST /v1/auth/login': {
        const { email } = JSON.parse(body);
        if (email === 'bad@example.com') return reply(400, { error: 'bad', message: 'Bad email', code: 'invalid' });
        if (email === 'mfa@example.com') return reply(200, { mfaToken: 'mfa-1' });
        return reply(200, { accessToken: 'acc-1', refreshToken: 'ref-1', expiresIn: 60 });
      }
      case 'GET /v1/account': return reply(200, { encryptedKeyset: 'ks', mfaEnabled: false });
      case 'PUT /v1/items/a%2Fb': return reply(409, { serverItem: { id: 'a/b', version: 7 } });
      case 'GET /v1/sync?since=0': return reply(401, { message: 'Token expired', code: 'expired' });
      default: return reply(404, 'nothing here', 'text/plain');
    }
  });
});
let base;
before(async () => {
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  base = `http://127.0.0.1:${server.address().port}`;
});
after(() => server.close());

test('a request goes out through fetch and its answer comes back', async () => {
  const api = new core.VaultApiClient({ baseUrl: `${base}/` });
  assert.deepEqual(await api.health(), { ok: true });
  const request = seen.at(-1);
  assert.equal(request.method, 'GET');
  assert.equal(request.url, '/v1/health');
  assert.equal(request.headers.accept, 'application/json');
  assert.equal(request.headers.authorization, undefined);
});

test('login stores the tokens in the given storage and later calls carry them', async () => {
  const stored = [];
  let current;
  const storage = {
    getTokens: async () => current,
    setTokens: async (tokens) => { stored.push(tokens); current = tokens; },
    clear: async () => { current = undefined; },
  };
  const api = new core.VaultApiClient({ baseUrl: base, storage });
  const before = Date.now();
  const answer = await api.login({ email: ' Ann@Example.com ', authKey: 'k', deviceName: 'Node' });
  assert.equal(answer.accessToken, 'acc-1');
  assert.equal(JSON.parse(seen.at(-1).body).email, 'ann@example.com');
  assert.equal(seen.at(-1).body, '{"email":"ann@example.com","authKey":"k","deviceName":"Node","platform":"web"}');
  assert.equal(stored.length, 1);
  assert.equal(stored[0].accessToken, 'acc-1');
  assert.ok(stored[0].accessExpiresAt >= before + 60000 && stored[0].accessExpiresAt <= Date.now() + 60000);
  assert.deepEqual(await api.account(), { encryptedKeyset: 'ks', mfaEnabled: false });
  assert.equal(seen.at(-1).headers.authorization, 'Bearer acc-1');
});

test('an ApiError crosses to JavaScript with its name, status, message and code', async () => {
  const api = new core.VaultApiClient({ baseUrl: base });
  await assert.rejects(api.login({ email: 'bad@example.com', authKey: 'k', deviceName: 'd' }), (error) => {
    assert.ok(error instanceof Error);
    assert.equal(error.name, 'ApiError');
    assert.equal(error.message, 'Bad email');
    assert.equal(error.status, 400);
    assert.equal(error.code, 'invalid');
    assert.deepEqual(error.body, { error: 'bad', message: 'Bad email', code: 'invalid' });
    return true;
  });
});

test('the kinds of ApiError keep their own fields', async () => {
  const api = new core.VaultApiClient({ baseUrl: base });
  await assert.rejects(api.updateItem('a/b', { contentCt: 'c', category: 'login' }, 6), (error) => {
    assert.equal(error.name, 'ConflictError');
    assert.equal(error.message, 'Version conflict');
    assert.equal(error.status, 409);
    assert.equal(error.code, 'version_conflict');
    assert.deepEqual(error.serverItem, { id: 'a/b', version: 7 });
    assert.equal(error.currentVersion, 7);
    return true;
  });
  assert.equal(seen.at(-1).headers['if-match'], '6');
  await assert.rejects(api.sync(), { name: 'UnauthorizedError', status: 401, code: 'unauthorized', message: 'Token expired' });
  await assert.rejects(api.login({ email: 'mfa@example.com', authKey: 'k', deviceName: 'd' }),
    { name: 'MfaRequiredError', message: 'MFA required', status: 200, code: 'mfa_required', mfaToken: 'mfa-1' });
  await assert.rejects(api.getItem('missing'), { name: 'ApiError', status: 404, message: 'nothing here' });
  await assert.rejects(api.refresh(), { name: 'Error', message: 'No refresh token available' });
});

test('a refused connection fails with a message naming fetch or the network', async () => {
  const closed = http.createServer();
  await new Promise((resolve) => closed.listen(0, '127.0.0.1', resolve));
  const port = closed.address().port;
  await new Promise((resolve) => closed.close(resolve));
  const api = new core.VaultApiClient({ baseUrl: `http://127.0.0.1:${port}` });
  await assert.rejects(api.health(), (error) => {
    assert.ok(error instanceof Error);
    assert.match(error.message.toLowerCase(), /fetch|network/);
    assert.equal(error.status, undefined);
    return true;
  });
});

test('the plain HTTP client sends bodies only when given', async () => {
  const client = new core.HttpClient({ baseUrl: base });
  await assert.rejects(client.post('/v1/nowhere', {}), { status: 404 });
  assert.equal(seen.at(-1).body, '{}');
  assert.equal(seen.at(-1).headers['content-type'], 'application/json');
  await assert.rejects(client.post('/v1/nowhere'), { status: 404 });
  assert.equal(seen.at(-1).body, '');
  assert.equal(seen.at(-1).headers['content-type'], undefined);
  assert.deepEqual(await client.get('/v1/health', { auth: false }), { ok: true });
});
