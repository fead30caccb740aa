// WebAssembly figures for import_bench.cpp under Node: parsing a 10,000-row Bitwarden CSV and
// a 1PUX archive of 10,000 items, and importing 10,000 items into the local reference server
// through the session.
import { loadCore } from '../wasm/load-node.mjs';
import { startReferenceServer } from '../testing/reference-server.mjs';
import { buildZip } from '../testing/zip-writer.mjs';

const core = await loadCore();
const ITEMS = 10000;

// The same exports as the native benchmark.
function bitwardenCsv(rows) {
  let csv = 'folder,favorite,type,name,notes,fields,reprompt,login_uri,login_username,login_password,login_totp\n';
  for (let i = 0; i < rows; i++) {
    csv += `Folder ${i % 7},,${i % 10 === 0 ? 'note' : 'login'},Site ${i},"notes, with a comma","pin: ${i}",0,` +
      `https://site${i}.example.com/login,user${i},pass-${i},otpauth://totp/x?secret=JBSWY3DP\n`;
  }
  return csv;
}
function puxArchive(count) {
  const items = [];
  for (let i = 0; i < count; i++) {
    items.push({
      categoryUuid: i % 5 === 0 ? '002' : '001', createdAt: 1700000000 + i, updatedAt: 1700000500 + i,
      overview: { title: `Item ${i}`, url: `https://s${i}.example`, tags: ['a', 'b'] },
      details: {
        loginFields: [{ value: `user${i}`, designation: 'username' }, { value: `pw${i}`, designation: 'password' }],
        notesPlain: `note ${i}`,
        sections: [{ title: 'More', fields: [{ id: 'ccnum', title: 'number', value: { creditCardNumber: '4111' } },
          { id: 'expiry', value: { monthYear: 202901 } }] }],
      },
    });
  }
  const data = { accounts: [{ vaults: [{ attrs: { uuid: 'v', name: 'V' }, items }] }] };
  return buildZip([{ name: 'export.data', data: JSON.stringify(data) }, { name: 'files/a.bin', data: 'z'.repeat(4096) }]);
}

function fastest(runs, body) {
  const times = [];
  for (let r = 0; r < runs; r++) {
    const t0 = performance.now();
    body();
    times.push(performance.now() - t0);
  }
  return Math.min(...times);
}

const csv = bitwardenCsv(ITEMS);
const archive = puxArchive(ITEMS);
const csvMs = fastest(5, () => core.parseImport('bitwarden-csv', csv));
const puxMs = fastest(5, () => core.parseImport('1pux', archive));
console.log(`wasm parse Bitwarden CSV, ${ITEMS} rows: ${csvMs.toFixed(0)} ms (min of 5)`);
console.log(`wasm parse 1PUX, ${ITEMS} items: ${puxMs.toFixed(0)} ms (min of 5)`);

const server = await startReferenceServer();
if (!server) {
  console.log('wasm import to the local server: skipped (brevane-server not built)');
} else {
  try {
    const session = new core.VaultSession({ baseUrl: server.baseUrl, pageOrigin: 'http://app.test' });
    await session.register('import-bench@example.com', 'bench password');
    const parse = core.parseImport('bitwarden-csv', csv);
    const targets = Object.fromEntries(parse.vaults.map((v) => [v.sourceId, { kind: 'new', name: v.name }]));
    const t0 = performance.now();
    const result = await session.importItems(parse, targets, []);
    const seconds = (performance.now() - t0) / 1000;
    if (result.imported !== ITEMS) throw new Error(`only ${result.imported} of ${ITEMS} items were imported`);
    console.log(`wasm import ${ITEMS} items to the local server: ${seconds.toFixed(1)} s ` +
      `(${(ITEMS / seconds).toFixed(0)} items/s, 25 in flight, final sync included)`);
    session.lock(); // stops the periodic sync, so the process can end
  } finally {
    server.stop();
  }
}
