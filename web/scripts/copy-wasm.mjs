// Copies the WebAssembly core into public/wasm so Vite ships it beside the pages.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const web = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const from = process.env.BREVANE_WASM_DIR || path.resolve(web, '../build/wasm/core/wasm');
const to = path.join(web, 'public/wasm');
fs.mkdirSync(to, { recursive: true });
for (const file of ['brevane_core.mjs', 'brevane_core.wasm']) {
  const source = path.join(from, file);
  if (!fs.existsSync(source)) {
    console.error(`missing ${source}: build the core first (make wasm)`);
    process.exit(1);
  }
  fs.copyFileSync(source, path.join(to, file));
}
