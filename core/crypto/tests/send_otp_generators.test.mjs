// The WebAssembly surface of one-time secrets, one-time codes and the generators, checked
// against an independent reader/sealer written here with libsodium-wrappers and Node's crypto.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { createHash, hkdfSync, randomBytes } from 'node:crypto';
import { execFileSync } from 'node:child_process';
import _sodium from 'libsodium-wrappers-sumo';
import { loadCore } from '../../wasm/load-node.mjs';

let core, sodium;

before(async () => {
  [core] = await Promise.all([loadCore(), _sodium.ready]);
  sodium = _sodium;
});

const b64 = (bytes) => Buffer.from(bytes).toString('base64url');
const unb64 = (text) => new Uint8Array(Buffer.from(text, 'base64url'));
const utf8 = (text) => new TextEncoder().encode(text);
const AD = utf8('brevane.send.v1');

// Independent implementation of the one-time secret blob.
const ref = {
  key(linkKey, passphrase, pp) {
    if (!pp) return linkKey;
    const stretched = sodium.crypto_pwhash(32, utf8(passphrase), unb64(pp.salt), pp.ops, pp.mem,
      sodium.crypto_pwhash_ALG_ARGON2ID13);
    return new Uint8Array(hkdfSync('sha256', stretched, linkKey, 'brevane.send.pass.v1', 32));
  },
  open(blob, keyFragment, passphrase) {
    const b = JSON.parse(blob);
    const key = ref.key(unb64(keyFragment), passphrase, b.pp);
    const plain = sodium.crypto_aead_xchacha20poly1305_ietf_decrypt(null, unb64(b.ct), AD, unb64(b.n), key);
    return new TextDecoder().decode(plain);
  },
  seal(secret, passphrase) {
    const linkKey = randomBytes(32);
    const pp = passphrase ? { salt: b64(randomBytes(16)), ops: 3, mem: 33554432 } : undefined;
    const key = ref.key(linkKey, passphrase, pp);
    const n = randomBytes(24);
    const ct = sodium.crypto_aead_xchacha20poly1305_ietf_encrypt(utf8(secret), AD, null, n, key);
    const blob = { v: 1, alg: 'xchacha20poly1305', n: b64(n), ct: b64(ct) };
    if (pp) blob.pp = pp;
    return { blob: JSON.stringify(blob), keyFragment: b64(linkKey) };
  },
};

test('a secret sealed by the module opens in the independent reader', () => {
  for (const passphrase of [undefined, 'correct horse', ' spaced ']) {
    const text = `héllo ✓ 😀 ${passphrase}`;
    const sealed = core.sealSecret(text, passphrase);
    assert.equal(sealed.passphraseProtected, Boolean(passphrase));
    assert.equal(sealed.keyFragment.length, 43);
    const blob = JSON.parse(sealed.blob);
    assert.deepEqual(Object.keys(blob), passphrase ? ['v', 'alg', 'n', 'ct', 'pp'] : ['v', 'alg', 'n', 'ct']);
    if (passphrase) {
      assert.deepEqual(Object.keys(blob.pp), ['salt', 'ops', 'mem']);
      assert.equal(blob.pp.salt.length, 22);
      assert.equal(blob.pp.ops, 3);
      assert.equal(blob.pp.mem, 33554432);
    }
    assert.equal(sealed.blob, JSON.stringify(blob)); // compact JSON
    assert.equal(ref.open(sealed.blob, sealed.keyFragment, passphrase), text);
  }
});

test('a secret sealed by the independent sealer opens in the module', () => {
  for (const passphrase of [undefined, 'pässwörd']) {
    const sealed = ref.seal('from node ✓', passphrase);
    assert.equal(core.openSecret(sealed.blob, sealed.keyFragment, passphrase), 'from node ✓');
  }
});

test('wrong passphrase, another link key and a missing passphrase fail', () => {
  const sealed = core.sealSecret('top secret', 'right');
  const other = core.sealSecret('x').keyFragment;
  assert.throws(() => core.openSecret(sealed.blob, sealed.keyFragment, 'wrong'), { name: 'Error', message: /Decryption failed/ });
  assert.throws(() => core.openSecret(sealed.blob, other, 'right'), { message: /Decryption failed/ });
  assert.throws(() => core.openSecret(sealed.blob, sealed.keyFragment), { message: 'This secret is passphrase-protected.' });
  assert.throws(() => core.openSecret(sealed.blob, sealed.keyFragment, ''), { message: 'This secret is passphrase-protected.' });
  const plain = core.sealSecret('plain');
  assert.throws(() => core.openSecret(plain.blob, other), { message: /Decryption failed/ });
  assert.throws(() => core.openSecret(plain.blob, 'a+b'), { message: 'Invalid base64url character: +' });
});

test('deriveSendKey is Argon2id then HKDF salted with the link key', () => {
  const linkKey = randomBytes(32);
  const pp = { salt: b64(randomBytes(16)), ops: 2, mem: 65536 };
  assert.deepEqual(core.deriveSendKey('pw', new Uint8Array(linkKey), pp), ref.key(linkKey, 'pw', pp));
});

test('SHA-1 and the codes agree with Node crypto and oathtool', () => {
  for (const size of [0, 55, 56, 64, 1000]) {
    const data = randomBytes(size);
    assert.equal(Buffer.from(core.sha1(data)).toString('hex'), createHash('sha1').update(data).digest('hex'));
  }
  const seed = '12345678901234567890';
  const secret = core.encodeBase32(utf8(seed));
  assert.equal(core.generateTotp({ secret, digits: 8, period: 30, algorithm: 'SHA1' }, 59000), '94287082');
  for (const algorithm of ['SHA1', 'SHA256', 'SHA512']) {
    const key = randomBytes(20 + 17 * algorithm.length);
    const at = 1700000000 + key[0] * 1000;
    const want = execFileSync('oathtool', [`--totp=${algorithm}`, '-d', '7', '--now', `@${at}`, key.toString('hex')]).toString().trim();
    assert.equal(core.generateTotp({ secret: core.encodeBase32(key), digits: 7, algorithm }, at * 1000), want);
  }
  // Missing fields take the defaults.
  assert.equal(core.generateTotp({ secret }, 59000), '287082');
  assert.match(core.generateTotp({ secret }), /^\d{6}$/);
  assert.deepEqual(core.DEFAULT_TOTP, { secret: '', digits: 6, period: 30, algorithm: 'SHA1' });
  assert.equal(core.totpTimeRemaining(30, 1800000000000), 30);
  assert.equal(core.totpTimeRemaining(30, 1800000001000), 29);
  assert.throws(() => core.generateTotp({ secret: 'ABC1' }, 0), { message: 'Invalid base32 character: 1' });
});

test('parseOtpauthUri reads URIs the way the browser URL parser does', () => {
  assert.deepEqual(core.parseOtpauthUri('OTPAUTH://TOTP/ACME%20Co:jane?secret=ab cd+ef&issuer=&algorithm=sha256&digits=8'), {
    secret: 'ABCDEF', digits: 8, period: 30, algorithm: 'SHA256', issuer: 'ACME Co', account: 'jane',
  });
  assert.deepEqual(core.parseOtpauthUri('otpauth://totp/a:b:c?secret=A'), {
    secret: 'A', digits: 6, period: 30, algorithm: 'SHA1', issuer: 'a', account: 'b:c',
  });
  assert.throws(() => core.parseOtpauthUri('nope'), { name: 'TypeError', message: 'Invalid URL' });
  assert.throws(() => core.parseOtpauthUri('otpauth://hotp/x?secret=A'), { message: 'Only otpauth://totp is supported' });
  assert.throws(() => core.parseOtpauthUri('otpauth://totp/x'), { message: 'otpauth URI missing secret' });
  assert.throws(() => core.parseOtpauthUri('otpauth://totp/x?secret=A&algorithm=md5'), { message: 'Unsupported TOTP algorithm: MD5' });
});

test('generators draw only from their pools and report their entropy', () => {
  const pool = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!@#$%^&*()-_=+[]{};:,.<>?';
  const password = core.generatePassword({ length: 3000 });
  assert.equal(password.length, 3000);
  assert.deepEqual(new Set(password), new Set(pool));
  assert.equal(core.generatePassword().length, 20);
  assert.match(core.generatePassword({ length: 50, uppercase: false, lowercase: false, symbols: false, excludeAmbiguous: true }), /^[2-9]{50}$/);
  assert.throws(() => core.generatePassword({ length: 0 }), { message: 'length must be >= 1' });
  assert.throws(() => core.generatePassword({ uppercase: false, lowercase: false, digits: false, symbols: false }),
    { message: 'At least one character class must be enabled' });
  assert.ok(Math.abs(core.passwordEntropyBits() - 20 * Math.log2(87)) < 1e-9);
  assert.equal(core.passwordEntropyBits({ length: 10, uppercase: false, lowercase: false, symbols: false, excludeAmbiguous: true }), 30);
  assert.equal(core.passwordEntropyBits({ uppercase: false, lowercase: false, digits: false, symbols: false }), 0);
  assert.ok(Math.abs(core.passphraseEntropyBits() - 5 * Math.log2(1296)) < 1e-9);

  const phrase = core.generatePassphrase();
  assert.match(phrase, /^([a-z]{3,5}|yo-yo)(-([a-z]{3,5}|yo-yo)){4}$/);
  assert.match(core.generatePassphrase({ words: 1, capitalize: true, includeNumber: true }), /^([A-Z][a-z]{2,4}|Yo-yo)[0-9]$/);
  assert.match(core.generatePassphrase({ words: 3, separator: '' }), /^[a-z-]{9,15}$/);
  assert.throws(() => core.generatePassphrase({ words: 0 }), { message: 'words must be >= 1' });
});

test('estimateStrength counts UTF-16 code units like the browser', () => {
  const lg = Math.log2;
  assert.deepEqual(core.estimateStrength(''), { entropyBits: 0, label: 'very-weak' });
  assert.ok(Math.abs(core.estimateStrength('aaaaaaaa').entropyBits - (8 * lg(26) - 7 * lg(26) * 0.75)) < 1e-9);
  const emoji = '😀😀';
  assert.equal(emoji.length, 4);
  assert.ok(Math.abs(core.estimateStrength(emoji).entropyBits - 4 * lg(32)) < 1e-9);
  assert.equal(core.estimateStrength('correct horse battery staple').label, 'very-strong');
});
