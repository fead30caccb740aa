// Loads the WebAssembly core in Node (tests, tools, benchmarks). The module folder is
// BREVANE_WASM_DIR, else the default build folder.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const wasmDir =
  process.env.BREVANE_WASM_DIR || path.resolve(here, '../../build/wasm/core/wasm');

let loading;
export function loadCore() {
  loading ??= (async () => {
    const { default: createBrevaneCore } = await import(
      pathToFileURL(path.join(wasmDir, 'brevane_core.mjs')).href
    );
    const core = await createBrevaneCore({
      wasmBinary: fs.readFileSync(path.join(wasmDir, 'brevane_core.wasm')),
    });
    await core.ready();
    return core;
  })();
  return loading;
}
