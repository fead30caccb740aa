// WebAssembly figures for the same work as crypto_bench.cpp, under Node.
import { loadCore } from '../wasm/load-node.mjs';

const core = await loadCore();

function time(label, runs, fn) {
  fn(); // first call pays for memory growth and compilation
  const samples = [];
  for (let i = 0; i < runs; i++) {
    const start = performance.now();
    fn();
    samples.push(performance.now() - start);
  }
  samples.sort((a, b) => a - b);
  console.log(`wasm ${label}: median ${samples[runs >> 1].toFixed(1)} ms (min ${samples[0].toFixed(1)}, ${runs} runs)`);
}

const params = core.newKdfParams();
time('Argon2id 64 MiB, 3 passes', 7, () => core.deriveMasterKey('password', 'a@b.c', params));

const vaultKey = core.generateVaultKey();
const content = 'x'.repeat(200);
time('seal+open 10,000 items of 200 bytes', 7, () => {
  for (let i = 0; i < 10000; i++) {
    const ref = { vaultId: 'vault-1', itemId: `item-${i}` };
    core.decryptItem(vaultKey, core.encryptItem(vaultKey, content, ref), ref);
  }
});
