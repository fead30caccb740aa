// Starts the native build's reference server on a free loopback port for Node tests of the
// WebAssembly module. The server binary: BREVANE_SERVER_BIN, else BREVANE_NATIVE_DIR's, else
// the native build beside the WebAssembly build ("build/x-wasm" -> "build/x",
// "build/wasm" -> "build/native").
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { wasmDir } from '../wasm/load-node.mjs';

const buildDir = path.resolve(wasmDir, '../..');
const nativeDir =
  process.env.BREVANE_NATIVE_DIR ||
  path.join(path.dirname(buildDir),
    path.basename(buildDir) === 'wasm' ? 'native' : path.basename(buildDir).replace(/-wasm$/, ''));
export const serverBin =
  process.env.BREVANE_SERVER_BIN || path.join(nativeDir, 'server/brevane-server');

// {baseUrl, stop()} of a running server with an in-memory database, or null when the native
// build has no server.
export async function startReferenceServer() {
  if (!fs.existsSync(serverBin)) return null;
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'brevane-node-'));
  const server = spawn(serverBin, ['--listen', '127.0.0.1:0', '--data-dir', dataDir,
    '--database', ':memory:', '--no-access-log', '--rate-limit', '100000'],
  { stdio: ['ignore', 'pipe', 'inherit'] });
  const line = await new Promise((resolve, reject) => {
    let text = '';
    server.stdout.on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) resolve(text.split('\n')[0]);
    });
    server.on('exit', () => reject(new Error(`server exited: ${text}`)));
  });
  return {
    baseUrl: `http://127.0.0.1:${line.slice(line.lastIndexOf(':') + 1).trim()}`,
    stop() {
      server.kill();
      fs.rmSync(dataDir, { recursive: true, force: true });
    },
  };
}
