// The native build, the WebAssembly build and an independent implementation written here
// with libsodium-wrappers and Node's crypto must read and write the same keys and values.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createHmac, hkdfSync, randomBytes } from 'node:crypto';
import path from 'node:path';
import readline from 'node:readline';
import _sodium from 'libsodium-wrappers-sumo';
import { loadCore } from '../../wasm/load-node.mjs';

let core, sodium, native;

const nativeDir = process.env.BREVANE_NATIVE_DIR || path.resolve('build/native');
const b64 = (bytes) => Buffer.from(bytes).toString('base64url');
const unb64 = (text) => new Uint8Array(Buffer.from(text, 'base64url'));
const utf8 = (text) => new TextEncoder().encode(text);

function startNative() {
  const child = spawn(path.join(nativeDir, 'core/brevane-crypto'), { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = readline.createInterface({ input: child.stdout });
  const waiting = [];
  lines.on('line', (line) => waiting.shift()(JSON.parse(line)));
  return {
    call(req) {
      return new Promise((resolve) => {
        waiting.push(resolve);
        child.stdin.write(JSON.stringify(req) + '\n');
      });
    },
    stop() {
      child.stdin.end();
    },
  };
}

// Reference implementation of the key hierarchy.
const ref = {
  masterKey(password, email, kdf) {
    const input = Buffer.concat([utf8(email.trim().toLowerCase()), Buffer.from([0]), utf8(password)]);
    const salt = sodium.from_base64(kdf.salt, sodium.base64_variants.URLSAFE_NO_PADDING);
    return sodium.crypto_pwhash(32, input, salt, kdf.opsLimit, kdf.memLimit, sodium.crypto_pwhash_ALG_ARGON2ID13);
  },
  payload(secretKey) {
    let s = secretKey.trim().toUpperCase();
    if (s.startsWith('BV-')) s = s.slice(3);
    else if (s.startsWith('BV')) s = s.slice(2);
    return s.replaceAll('-', '');
  },
  derive(mk, secretKey, label) {
    return new Uint8Array(hkdfSync('sha256', mk, utf8(ref.payload(secretKey)), utf8(label), 32));
  },
  seal(key, plaintext, ad, nonce = sodium.randombytes_buf(24)) {
    const ct = sodium.crypto_aead_xchacha20poly1305_ietf_encrypt(plaintext, ad, null, nonce, key);
    return JSON.stringify({ v: 1, alg: 'xchacha20poly1305', n: b64(nonce), ct: b64(ct) });
  },
  open(key, text, ad) {
    const env = JSON.parse(text);
    return sodium.crypto_aead_xchacha20poly1305_ietf_decrypt(null, unb64(env.ct), ad, unb64(env.n), key);
  },
  itemAad(vaultId, itemId) {
    return utf8(`orv.item.v1|${vaultId.length}:${vaultId}|${itemId.length}:${itemId}`);
  },
};

before(async () => {
  [core] = await Promise.all([loadCore(), _sodium.ready]);
  sodium = _sodium;
  native = startNative();
});
after(() => native.stop());

const FAST_KDF = { alg: 'argon2id13', opsLimit: 2, memLimit: 8192, salt: 'AAECAwQFBgcICQoLDA0ODw' };

test('account keys agree across native, wasm and the reference', async () => {
  const cases = [
    ['correct horse', 'alice@example.com', 'BV-ABCDEF-GHJKMN-PQRST-UWXYZ-23456'],
    ['pässwörd ', '  Émile@Example.FR\t', 'bvabcdefghjkmnpqrstuwxyz23456'],
    ['', 'İSTANBUL@ΟΔΟΣ.GR', ' abcdef-ghjkmn-pqrst-uwxyz-23456 '],
    ['😀 emoji', 'STRASSE@x.de', 'BV-22222222222222222222222222'.slice(0, 31)],
  ];
  for (const [password, email, secretKey] of cases) {
    const mkRef = ref.masterKey(password, email, FAST_KDF);
    const mkWasm = core.deriveMasterKey(password, email, FAST_KDF);
    const nat = await native.call({ op: 'deriveKeys', password, email, secretKey, kdf: FAST_KDF });
    assert.equal(b64(mkWasm), b64(mkRef), email);
    assert.equal(nat.masterKey, b64(mkRef), email);
    for (const [label, wasmFn, field] of [
      ['orv.auk.v1', core.deriveAccountUnlockKey, 'accountUnlockKey'],
      ['orv.auth.v1', core.deriveAuthKey, 'authKey'],
    ]) {
      const expected = b64(ref.derive(mkRef, secretKey, label));
      assert.equal(b64(wasmFn(mkWasm, secretKey)), expected);
      assert.equal(nat[field], expected);
    }
  }
});

test('default Argon2id parameters agree with libsodium-wrappers', () => {
  const kdf = core.newKdfParams();
  assert.equal(b64(core.deriveMasterKey('pw', 'a@b.c', kdf)), b64(ref.masterKey('pw', 'a@b.c', kdf)));
});

test('a fixed nonce gives the reference ciphertext', async () => {
  const key = randomBytes(32), nonce = randomBytes(24), ad = utf8('orv.test');
  for (const plaintext of [new Uint8Array(0), utf8('hello'), randomBytes(1000)]) {
    const expected = ref.seal(key, plaintext, ad, nonce);
    const env = core.sealEnvelopeWithNonce(key, plaintext, ad, nonce);
    assert.equal(core.serializeEnvelope(env), expected);
    const nat = await native.call({ op: 'seal', key: b64(key), plaintext: b64(plaintext), ad: b64(ad), nonce: b64(nonce) });
    assert.equal(nat.envelope, expected);
  }
});

test('envelopes sealed by one side open on every other side', async () => {
  const key = randomBytes(32), ad = utf8('orv.vaultkey.v1'), plaintext = randomBytes(77);
  const fromWasm = core.serializeEnvelope(core.sealEnvelope(key, plaintext, ad));
  const fromNative = (await native.call({ op: 'seal', key: b64(key), plaintext: b64(plaintext), ad: b64(ad) })).envelope;
  const fromRef = ref.seal(key, plaintext, ad);
  for (const text of [fromWasm, fromNative, fromRef]) {
    assert.deepEqual(ref.open(key, text, ad), new Uint8Array(plaintext));
    assert.deepEqual(core.openEnvelope(key, core.deserializeEnvelope(text), ad), new Uint8Array(plaintext));
    const nat = await native.call({ op: 'open', key: b64(key), envelope: text, ad: b64(ad) });
    assert.equal(nat.plaintext, b64(plaintext));
  }
});

test('keysets, vault keys and items cross between the builds', async () => {
  const auk = randomBytes(32);
  // Native keyset opens in wasm and in the reference, with the fields in the fixed order.
  const nat = await native.call({ op: 'encryptKeyset', auk: b64(auk) });
  const opened = core.decryptKeyset(core.deserializeEnvelope(nat.envelope), auk);
  assert.equal(b64(opened.userKey), nat.userKey);
  assert.equal(b64(opened.signingKeyPair.privateKey), nat.signPriv);
  const json = new TextDecoder().decode(ref.open(auk, nat.envelope, utf8('orv.keyset.v1')));
  assert.deepEqual(Object.keys(JSON.parse(json)), ['v', 'userKey', 'encPub', 'encPriv', 'signPub', 'signPriv']);
  assert.equal(JSON.parse(json).encPriv, nat.encPriv);

  // A wasm keyset opens natively.
  const ks = core.generateUserKeyset();
  const wasmKeyset = core.serializeEnvelope(core.encryptKeyset(ks, auk));
  const back = await native.call({ op: 'decryptKeyset', auk: b64(auk), envelope: wasmKeyset });
  assert.equal(back.userKey, b64(ks.userKey));
  assert.equal(back.encPriv, b64(ks.encryptionKeyPair.privateKey));

  // Vault keys both ways.
  const vaultKey = core.generateVaultKey();
  const wrapped = core.serializeEnvelope(core.wrapVaultKey(vaultKey, ks.userKey));
  assert.equal((await native.call({ op: 'unwrapVaultKey', envelope: wrapped, userKey: b64(ks.userKey) })).vaultKey, b64(vaultKey));
  const natWrapped = (await native.call({ op: 'wrapVaultKey', vaultKey: b64(vaultKey), userKey: b64(ks.userKey) })).envelope;
  assert.deepEqual(core.unwrapVaultKey(core.deserializeEnvelope(natWrapped), ks.userKey), vaultKey);

  // Items, with ids whose UTF-16 length differs from their byte length.
  for (const [vaultId, itemId, text] of [['v1', 'new', ''], ['vault-😀', 'é', '{"title":"Bank 🏦"}']]) {
    const item = core.serializeEnvelope(core.encryptItem(vaultKey, text, { vaultId, itemId }));
    assert.equal(new TextDecoder().decode(ref.open(vaultKey, item, ref.itemAad(vaultId, itemId))), text);
    const nat2 = await native.call({ op: 'decryptItem', vaultKey: b64(vaultKey), vaultId, itemId, envelope: item });
    assert.equal(nat2.text, text);
    const natItem = (await native.call({ op: 'encryptItem', vaultKey: b64(vaultKey), vaultId, itemId, text })).envelope;
    assert.equal(core.decryptItem(vaultKey, core.deserializeEnvelope(natItem), { vaultId, itemId }), text);
  }
});

test('HMAC-SHA256 and HKDF agree with Node crypto', () => {
  for (const keyLen of [0, 1, 32, 64, 65, 200]) {
    const key = randomBytes(keyLen), msg = randomBytes(keyLen * 3);
    assert.equal(b64(core.hmacSha256(key, msg)), createHmac('sha256', key).update(msg).digest('base64url'));
    const salt = randomBytes(keyLen), info = randomBytes(10);
    for (const length of [0, 1, 32, 33, 255]) {
      const expected = Buffer.from(hkdfSync('sha256', key, salt, info, length));
      assert.equal(b64(core.hkdf(key, salt, info, length)), expected.toString('base64url'));
    }
  }
  assert.equal(b64(core.hkdf(randomBytes(8), new Uint8Array(0), 'orv.auk.v1', 32)).length, 43);
});

test('text and base64url rules match the JavaScript built-ins', () => {
  for (let i = 0; i < 2000; i++) {
    const bytes = randomBytes(i % 40);
    // Bias toward UTF-8-looking bytes so multi-byte paths are exercised.
    for (let j = 0; j < bytes.length; j++) if (j % 3 === 0) bytes[j] = 0x80 | (bytes[j] & 0x7f);
    if (i % 7 === 0 && bytes.length > 3) bytes.set([0xef, 0xbb, 0xbf]);
    assert.equal(core.utf8Decode(bytes), new TextDecoder().decode(bytes));
    assert.equal(core.toBase64Url(bytes), Buffer.from(bytes).toString('base64url'));
    assert.deepEqual(core.fromBase64Url(Buffer.from(bytes).toString('base64url')), new Uint8Array(bytes));
  }
  const samples = ['ß', 'ﬁ', 'İ', 'ǅ', 'Ω', 'ΑΣ', 'ꭓ', '𐐨', 'ŉ', 'ᾳ', 'ΐ', 'abc-xyz'];
  for (const s of samples) assert.equal(core.normalizeSecretKey(s), ref.payload(s), s);
});

test('failures reach JavaScript as Errors with the exact message', () => {
  const cases = [
    [() => core.fromBase64Url('QUJDR'), 'Invalid base64url length'],
    [() => core.fromBase64Url('QU+C'), 'Invalid base64url character: +'],
    [() => core.openEnvelope(new Uint8Array(31), { v: '1' }), 'key must be 32 bytes, got 31'],
    [() => core.openEnvelope(new Uint8Array(32), { v: 2, alg: 'x', n: '', ct: '' }), 'Unsupported envelope version: 2'],
    [() => core.deserializeEnvelope('{"v":"1"}'), 'Bad envelope version: 1'],
    [() => core.deserializeEnvelope('null'), 'Envelope must be an object'],
    [() => core.formatSecretKey('ABC'), 'Secret key payload must be 27 chars, got 3'],
    [() => core.hkdfExpand(new Uint8Array(32), new Uint8Array(0), 8161), 'HKDF-Expand: requested length too large'],
    [() => core.wrapVaultKey(new Uint8Array(16), new Uint8Array(32)), 'Vault key must be 32 bytes, got 16'],
    [() => core.deriveMasterKey('p', 'e', { ...FAST_KDF, alg: 'x' }), 'Unsupported KDF alg: x'],
    [() => core.assertAcceptableKdfParams({ alg: 'argon2id13', opsLimit: 1, memLimit: 19922944, salt: '' }),
      'KDF params below safe floor (alg=argon2id13, opsLimit>=2, memLimit>=19922944); got alg=argon2id13, opsLimit=1, memLimit=19922944'],
  ];
  for (const [fn, message] of cases) {
    assert.throws(fn, (e) => e instanceof Error && e.message === message, message);
  }
  // A failure leaves the module usable.
  assert.equal(core.toBase64Url(utf8('ok')), 'b2s');
});

test('absurd Argon2id limits fail cleanly instead of killing the module', () => {
  assert.throws(() => core.deriveMasterKey('p', 'e', { ...FAST_KDF, memLimit: 2 ** 40 }), Error);
  assert.equal(b64(core.deriveMasterKey('p', 'e', FAST_KDF)).length, 43);
});
