// The built page loads the WebAssembly core in a real Chromium and seals and opens a text.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { serveStatic } from './static-server.mjs';
import { launchChromium } from './chromium.mjs';

const out = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../out');
let site, browser;

before(async () => {
  site = await serveStatic(out);
  browser = await launchChromium();
});
after(async () => {
  await browser?.close();
  site?.server.close();
});

test('the page seals and opens a text with the core', async () => {
  const page = await browser.context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(`${site.origin}/`);
  await page.waitForSelector('#status:not([data-state="running"])', { timeout: 30_000 });
  assert.equal(await page.getAttribute('#status', 'data-state'), 'ok', await page.textContent('#status'));
  assert.equal(await page.textContent('#result'), 'Hello from Brevane');
  const envelope = JSON.parse(await page.textContent('#envelope'));
  assert.deepEqual(Object.keys(envelope), ['v', 'alg', 'n', 'ct']);
  assert.equal(envelope.n.length, 32);
  assert.deepEqual(errors, []);
  await page.close();
});
