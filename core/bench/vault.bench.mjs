// WebAssembly figures for vault_bench.cpp under Node: a real sign-in of the session to an
// account of 10,000 items in 10 vaults (served by a loopback HTTP server), with Argon2id
// timed apart, an incremental sync of 10 changed items, and matchesSearch over the items.
import http from 'node:http';
import { loadCore } from '../wasm/load-node.mjs';

const core = await loadCore();
const VAULTS = 10;
const ITEMS = 10000;
const email = 'ann@example.com';
const password = 'correct horse';

const params = core.newKdfParams();
const secretKey = core.generateSecretKey();
let masterKey;
const argon2Runs = [];
for (let run = 0; run < 4; run++) {
  const t0 = performance.now();
  masterKey = core.deriveMasterKey(password, email, params);
  argon2Runs.push(performance.now() - t0);
}
// The first run pays for memory growth; the sign-ins below come after it.
const argon2Ms = argon2Runs.slice(1).sort((a, b) => a - b)[1];
const auk = core.deriveAccountUnlockKey(masterKey, secretKey);
const authKey = core.toBase64Url(core.deriveAuthKey(masterKey, secretKey));
const keyset = core.generateUserKeyset();
const encryptedKeyset = core.serializeEnvelope(core.encryptKeyset(keyset, auk));
const seal = (key, text, vaultId, itemId) =>
  core.serializeEnvelope(core.encryptItem(key, text, { vaultId, itemId }));

const vaultKeys = [];
const vaults = [];
for (let v = 0; v < VAULTS; v++) {
  const key = core.generateVaultKey();
  vaultKeys.push(key);
  const id = `vault-${v}`;
  vaults.push({ id, nameCt: seal(key, JSON.stringify({ name: `Vault ${v}` }), id, '__vault_name__'),
    keyWrapped: core.serializeEnvelope(core.wrapVaultKey(key, keyset.userKey)), position: v,
    revision: v + 1, deletedAt: null });
}
function itemRecord(i, revision) {
  const id = `item-${i}`;
  const vaultId = `vault-${i % VAULTS}`;
  const plain = core.newItemFromTemplate('login', { title: `Account ${i} at Example` });
  plain.sections[0].fields[0].value = `user${i}@example.com`;
  plain.sections[0].fields[1].value = `correct-horse-battery-${i * 7919}`;
  plain.sections[0].fields[3].value = `https://site${i}.example.com/login`;
  plain.tags = ['work'];
  plain.overview = core.deriveOverview(plain);
  return { id, vaultId, category: 'login', contentCt: seal(vaultKeys[i % VAULTS], JSON.stringify(plain), vaultId, id),
    version: 1, revision, createdAt: '2026-01-01T00:00:00.000Z', updatedAt: '2026-01-01T00:00:00.000Z', deletedAt: null };
}
const items = [];
for (let i = 0; i < ITEMS; i++) items.push(itemRecord(i, 100 + i));
const full = JSON.stringify({ vaults, items, revision: 100 + ITEMS });
const changes = [];
for (let i = 0; i < 10; i++) changes.push(itemRecord(i * 997, 20000));
const incremental = JSON.stringify({ vaults: [], items: changes, revision: 20000 });

const server = http.createServer((req, res) => {
  let body = '';
  req.on('data', (c) => { body += c; });
  req.on('end', () => {
    const reply = (value) => { res.writeHead(200, { 'Content-Type': 'application/json' }); res.end(value); };
    const route = `${req.method} ${req.url}`;
    if (route === 'POST /v1/auth/prelogin') return reply(JSON.stringify({ kdfParams: core.cryptoToWireKdf(params) }));
    if (route === 'POST /v1/auth/login') return reply(JSON.stringify({ accessToken: 'a', refreshToken: 'r', expiresIn: 900 }));
    if (route === 'GET /v1/account') return reply(JSON.stringify({ encryptedKeyset, mfaEnabled: false }));
    if (route === 'GET /v1/sync?since=0') return reply(full);
    if (req.url.startsWith('/v1/sync')) return reply(incremental);
    res.writeHead(404); res.end('{}');
  });
});
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const baseUrl = `http://127.0.0.1:${server.address().port}`;

const signIns = [];
let session;
for (let run = 0; run < 3; run++) {
  session = new core.VaultSession({ baseUrl, pageOrigin: 'http://app.test' });
  const start = performance.now();
  await session.unlock(email, password, secretKey);
  signIns.push(performance.now() - start);
  if (session.items.length !== ITEMS) throw new Error('items lost');
  if (run < 2) { session.lock(); session.delete(); }
}
signIns.sort((a, b) => a - b);
const median = signIns[1];
console.log(`wasm sign-in 10,000 items / 10 vaults: median ${median.toFixed(0)} ms total; ` +
  `Argon2id ${argon2Ms.toFixed(0)} ms; sync+decrypt ${(median - argon2Ms).toFixed(0)} ms = ` +
  `${(ITEMS / ((median - argon2Ms) / 1000)).toFixed(0)} items/s`);

const merges = [];
for (let run = 0; run < 5; run++) {
  const start = performance.now();
  await session.refresh();
  merges.push(performance.now() - start);
}
merges.sort((a, b) => a - b);
console.log(`wasm incremental sync of 10 changed items: median ${merges[2].toFixed(1)} ms`);

const plains = session.items.map((i) => i.plain);
for (const query of ['q', 'battery-99']) {
  let start = performance.now();
  let hits = 0;
  for (const p of plains) hits += core.matchesSearch(p, query) ? 1 : 0;
  const perCall = performance.now() - start;
  start = performance.now();
  const ids = session.searchItems(query);
  const held = performance.now() - start;
  console.log(`wasm search over 10,000 items, "${query}": session.searchItems ${held.toFixed(1)} ms ` +
    `(${ids.length} hits); core.matchesSearch per plain object ${perCall.toFixed(0)} ms (${hits} hits)`);
}
session.lock();
session.delete();
server.close();
