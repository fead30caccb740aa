// WebAssembly figures for the same work as crypto_send_bench.cpp, under Node.
import { loadCore } from '../wasm/load-node.mjs';

const core = await loadCore();

function time(label, runs, fn) {
  const first = performance.now();
  fn(); // the first call pays for memory growth and compilation
  const firstMs = performance.now() - first;
  const samples = [];
  for (let i = 0; i < runs; i++) {
    const start = performance.now();
    fn();
    samples.push(performance.now() - start);
  }
  samples.sort((a, b) => a - b);
  console.log(`wasm ${label}: median ${samples[runs >> 1].toFixed(1)} ms (min ${samples[0].toFixed(1)}, first ${firstMs.toFixed(1)}, ${runs} runs)`);
}

const linkKey = new Uint8Array(32).fill(1);
const settings = { salt: 'AAAAAAAAAAAAAAAAAAAAAA', ops: 3, mem: 33554432 };
time('passphrase stretch (Argon2id 32 MiB, 3 passes)', 9, () => core.deriveSendKey('passphrase', linkKey, settings));

const secret = core.encodeBase32(new TextEncoder().encode('12345678901234567890'));
for (const algorithm of ['SHA1', 'SHA256', 'SHA512']) {
  const config = { secret, digits: 6, period: 30, algorithm };
  const n = 20000;
  let t = 1700000000000;
  const start = performance.now();
  for (let i = 0; i < n; i++) core.generateTotp(config, (t += 30000));
  const perSecond = n / ((performance.now() - start) / 1000);
  console.log(`wasm generateTotp ${algorithm}: ${Math.round(perSecond).toLocaleString('en')} calls/s`);
}
