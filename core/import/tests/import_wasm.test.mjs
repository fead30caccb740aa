// The import as the interface calls it: the WebAssembly module under Node, parsing CSV and
// 1PUX files handed over as text or bytes, and the session's import run against the real
// reference server.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { loadCore } from '../../wasm/load-node.mjs';
import { serverBin, startReferenceServer } from '../../testing/reference-server.mjs';
import { buildZip } from '../../testing/zip-writer.mjs';

const core = await loadCore();
const here = path.dirname(fileURLToPath(import.meta.url));
const bitwardenCsv = fs.readFileSync(path.join(here, 'data/bitwarden_note_vs_login.csv'), 'utf8');

const puxExport = {
  accounts: [{
    vaults: [{
      attrs: { uuid: 'v1', name: 'Family' },
      items: [
        {
          categoryUuid: '001', favIndex: 1, createdAt: 1700000000,
          overview: { title: 'Bank', url: 'https://bank.example', tags: ['money', ' money '] },
          details: {
            loginFields: [{ designation: 'username', value: 'ann' }, { designation: 'password', value: 'pw' }],
            notesPlain: 'call first',
          },
        },
        { categoryUuid: '999', overview: { title: 'Odd' } },
        { categoryUuid: '001', state: 'trashed', overview: { title: 'Gone' } },
      ],
    }],
  }],
};

test('parseImport reads CSV text, bytes and ArrayBuffers alike, with the exact messages', () => {
  const fromText = core.parseImport('bitwarden-csv', bitwardenCsv);
  const bytes = new TextEncoder().encode(bitwardenCsv);
  assert.deepEqual(core.parseImport('bitwarden-csv', bytes), fromText);
  assert.deepEqual(core.parseImport('bitwarden-csv', bytes.buffer), fromText);
  assert.equal(fromText.source, 'bitwarden-csv');
  assert.deepEqual(fromText.vaults.map((v) => [v.sourceId, v.name, v.items.length]),
    [['Work', 'Work', 1], ['__root__', 'Bitwarden Import', 1]]);
  assert.equal(fromText.summary.totalItems, 2);
  assert.deepEqual(fromText.summary.categoryCounts, { 'secure-note': 1, login: 1 });
  const mail = fromText.vaults[1].items[0];
  assert.equal(mail.category, 'login');
  assert.equal(mail.plain.overview.title, 'Mail');
  assert.equal(mail.dedupeKey, 'mail\u241falice\u241fmail.example.com:8443');

  assert.throws(() => core.parseImport('1pux', 'text'), { message: '1PUX import expects raw file bytes, not text.' });
  assert.throws(() => core.parseImport('keepass', ''), { message: 'Unknown import source: keepass' });
  assert.throws(() => core.parseImport('1pux', new Uint8Array([1, 2, 3])), { message: 'invalid zip data' });
});

test('parseImport reads a deflated 1PUX archive', () => {
  const archive = buildZip([{ name: 'export.data', data: JSON.stringify(puxExport) }]);
  const parse = core.parseImport('1pux', archive);
  assert.equal(parse.summary.totalItems, 2);
  assert.equal(parse.summary.unknownCategoryCount, 1);
  const [bank, odd] = parse.vaults[0].items;
  assert.equal(parse.vaults[0].name, 'Family');
  assert.equal(bank.plain.favorite, true);
  assert.deepEqual(bank.plain.tags, ['money']);
  assert.equal(bank.plain.overview.subtitle, 'ann');
  assert.equal(odd.category, 'secure-note');
  assert.equal(odd.sourceCategory, 'Unknown (999)');

  const missing = buildZip([{ name: 'other.txt', data: 'x' }]);
  assert.throws(() => core.parseImport('1pux', missing), { message: 'Not a valid 1PUX export: export.data is missing.' });
  const broken = buildZip([{ name: 'export.data', data: '{' }]);
  assert.throws(() => core.parseImport('1pux', broken), { message: 'Could not parse export.data as JSON.' });
});

test('the normalisation helpers', () => {
  for (const [label, kind] of [['spinner', 'concealed'], ['Email address', 'email'], ['Backup one-time code', 'totp'],
    ['Home page link', 'url'], ['Expiry', 'date'], ['Street address', 'multiline'], ['Nickname', 'text']]) {
    assert.equal(core.guessFieldKind(label), kind, label);
  }
  assert.equal(core.humanizeLabel('__first--name_'), 'First name');
  assert.equal(core.humanizeLabel('__'), 'Field');
  assert.equal(core.toIsoTime(1700000000), '2023-11-14T22:13:20.000Z');
  assert.equal(core.toIsoTime(1700000000123), '2023-11-14T22:13:20.123Z');
  assert.equal(core.toIsoTime('2024-02-29T12:00:00+01:00'), '2024-02-29T11:00:00.000Z');
  assert.equal(core.toIsoTime('not a date'), null);
  assert.equal(core.originHost('Example.COM/login'), 'example.com');
  assert.equal(core.makeDedupeKey('', '', ''), '\u241f\u241f');
  assert.equal(core.normalizeTotpSecret('otpauth://totp/x?secret=abc%20def'), 'ABCDEF');
  const table = core.parseCsv('\ufeffa,b,a\r\n1,"x, ""y""",3\n\n');
  assert.deepEqual(table.headers, ['a', 'b', 'a']);
  assert.deepEqual(table.records, [{ a: '3', b: 'x, "y"' }]);
  const plain = core.buildPlainFromImport('login', 'Site', [{ key: 'username', label: 'User', value: 'bo' },
    { label: 'PIN', value: '12' }], ['t', 't'], true, ['https://two.example'], '2024-01-01T00:00:00.000Z');
  assert.equal(plain.templateId, 'login');
  assert.deepEqual(plain.customFields.map((f) => [f.label, f.kind]),
    [['PIN', 'concealed'], ['Website', 'url'], ['Created (imported)', 'date']]);
  assert.deepEqual(plain.tags, ['t']);
});

test('duplicates are found against held items by their keys', () => {
  const parse = core.parseImport('bitwarden-csv', bitwardenCsv);
  const held = core.newItemFromTemplate('login', { title: 'MAIL' });
  const field = (key) => held.sections.flatMap((s) => s.fields).find((f) => f.key === key);
  field('username').value = 'Alice';
  field('website').value = 'https://MAIL.example.com:8443/';
  const ref = core.refFromPlain('held-1', held);
  assert.deepEqual(ref, { id: 'held-1', title: 'MAIL', username: 'Alice', origin: 'https://MAIL.example.com:8443/' });
  const items = parse.vaults.flatMap((v) => v.items);
  assert.deepEqual(core.detectDuplicates(items, [ref]),
    [{ dedupeKey: items[1].dedupeKey, title: 'Mail', existingId: 'held-1' }]);
});

let server;
before(async () => { server = await startReferenceServer(); });
after(() => server?.stop());

test('importItems runs through the session against the server', async (t) => {
  if (!server) return t.skip(`no server at ${serverBin}`);
  const session = new core.VaultSession({ baseUrl: server.baseUrl, pageOrigin: 'http://app.test' });
  t.after(() => session.lock()); // stops the periodic sync, so the process can end
  const parse = core.parseImport('bitwarden-csv', bitwardenCsv);
  await assert.rejects(session.importItems(parse, {}, []), { message: 'Locked' });

  await session.register(`import${process.pid}@example.com`, 'correct horse');
  const personal = session.vaults[0];
  await assert.rejects(session.importItems(parse, { Work: { kind: 'other' } }, []),
    { message: 'Invalid import data: targets' });

  // The note of "Work" goes to a new vault; the root login is skipped as a duplicate.
  const reports = [];
  const skip = new Set([parse.vaults[1].items[0].dedupeKey]);
  const result = await session.importItems(parse,
    { Work: { kind: 'new', name: 'Work stuff' }, __root__: { kind: 'existing', vaultId: personal.id } },
    skip, (p) => { reports.push(p); throw new Error('a listener failure does not stop the run'); });
  assert.equal(result.imported, 1);
  assert.equal(result.skipped, 1);
  assert.equal(result.failed, 0);
  assert.deepEqual(result.results.map((r) => [r.title, r.status, r.reason]),
    [['Door codes', 'imported', undefined], ['Mail', 'skipped', 'Duplicate (skipped by you)']]);
  assert.equal(result.createdVaultIds.length, 1);
  assert.deepEqual(reports.at(-1), { done: 2, total: 2, currentVault: 'Bitwarden Import' });
  assert.equal(reports[0].done, 0);

  // The final refresh brought the imported item in; the new vault is held under its name.
  const work = session.vaults.find((v) => v.id === result.createdVaultIds[0]);
  assert.equal(work.name, 'Work stuff');
  const note = session.items.find((i) => i.vaultId === work.id);
  assert.equal(note.plain.overview.title, 'Door codes');
  assert.equal(note.plain.favorite, true);
});

test('an import batch has 25 uploads really in flight at once', async (t) => {
  if (!server) return t.skip(`no server at ${serverBin}`);
  const session = new core.VaultSession({ baseUrl: server.baseUrl, pageOrigin: 'http://app.test' });
  t.after(() => session.lock());
  await session.register(`batch${process.pid}@example.com`, 'correct horse');
  let csv = 'name,username,url\n';
  for (let i = 0; i < 30; i++) csv += `Site ${i},user${i},site${i}.example\n`;
  const parse = core.parseImport('generic-csv', csv);

  // Count requests between fetch being called and its answer arriving.
  const realFetch = globalThis.fetch;
  let inFlight = 0;
  let most = 0;
  globalThis.fetch = async (...args) => {
    most = Math.max(most, ++inFlight);
    try {
      return await realFetch(...args);
    } finally {
      inFlight -= 1;
    }
  };
  t.after(() => { globalThis.fetch = realFetch; });
  const result = await session.importItems(parse, { __root__: { kind: 'existing', vaultId: session.vaults[0].id } }, []);
  assert.equal(result.imported, 30);
  assert.equal(most, 25);
  assert.equal(session.items.length, 30);
});
