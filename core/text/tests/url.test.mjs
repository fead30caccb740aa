// The WebAssembly URL rules held against Node's own `new URL`, encodeURIComponent,
// decodeURIComponent and URLSearchParams, on a table and on generated inputs.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { loadCore } from '../../wasm/load-node.mjs';

let core;
before(async () => {
  core = await loadCore();
});

const FIELDS = ['href', 'protocol', 'username', 'password', 'host', 'hostname', 'port', 'pathname', 'search', 'hash'];

function nodeUrl(text) {
  try {
    const u = new URL(text);
    return Object.fromEntries(FIELDS.map((f) => [f, u[f]]));
  } catch {
    return null;
  }
}

const TABLE = [
  'https://example.com', 'HTTPS://EXAMPLE.COM:443/a/./b/../c?x=1#frag', 'http://example.com:0080/',
  'http://a@b@c/', 'http:example.com/x', 'http:\\\\example.com\\a\\b', '  https://exa\tmple.com/ \n',
  'https://bücher.de/', 'https://0x7f.1/', 'https://[2001:db8::0:1:0:0:1]/', 'https://[::ffff:192.168.0.1]/',
  'https://1.2.3.09/', 'file:///C|/x/../..', 'file://localhost/etc', 'otpauth://TOTP/ACME%20Co:jane?secret=A+B',
  'otpauth://to tp/x', 'otpauth://totp:123/x', 'mailto:a@b.c?subject=hi there', 'web+demo:/.//not-a-host/',
  'foo://h/a\\b', 'https://example.com/a b<c>"d`{}^|', 'https://example.com/?q=\'"<>', 'no-scheme', '',
  'https://u^:p^@x/', 'http://[v1.x]/', 'http://4294967296/', 'sc://%/',
];

test('parseUrl matches new URL on a table of inputs', () => {
  for (const text of TABLE) assert.deepEqual(core.parseUrl(text), nodeUrl(text), text);
});

// A small deterministic generator of URL-like text from pieces that exercise every state.
function* generatedInputs(count) {
  const pieces = ['http', 'https', 'ftp', 'ws', 'file', 'otpauth', 'foo', 'HTTP', ':', '//', '/', '\\', '?', '#',
    '@', '[', ']', '::1', '.', '..', '%2e', '%41', '%', 'a', 'B', '0x', '09', '255', '1.2', ' ', '\t', 'é', '😀',
    ':80', ':443', ':', '+', '&', '=', '|', '^', '`', '{', '"', "'", '<', 'localhost', 'totp', 'C:'];
  let seed = 12345;
  const next = (n) => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed % n;
  };
  for (let i = 0; i < count; i++) {
    let text = pieces[next(8)] + ':';
    const len = next(12);
    for (let k = 0; k < len; k++) text += pieces[next(pieces.length)];
    yield text;
  }
}

test('parseUrl matches new URL on generated inputs', () => {
  let mismatches = [];
  for (const text of generatedInputs(20000)) {
    const got = core.parseUrl(text);
    const want = nodeUrl(text);
    try {
      assert.deepEqual(got, want);
    } catch {
      mismatches.push({ text, got, want });
    }
  }
  assert.deepEqual(mismatches.slice(0, 5), []);
});

test('URI component and form coding match the built-ins', () => {
  const samples = ['', 'a b&c=d/e?f#g', "-_.!~*'()", 'ünï😀', '%', '+', '%41%zz', 'a+b=c+d&&x', '%C3%28', '%E2%82%AC'];
  for (const s of samples) {
    assert.equal(core.encodeURIComponent(s), encodeURIComponent(s));
    let want = null;
    try {
      want = decodeURIComponent(s);
    } catch {}
    assert.equal(core.decodeURIComponent(s), want, s);
    assert.deepEqual(core.parseSearchParams(s), [...new URLSearchParams(s)], s);
    assert.equal(core.formEncode(s), new URLSearchParams([['k', s]]).toString().slice(2), s);
  }
});
