// libsodium asks the host for one random value per call. Serve them from a pool refilled by
// the platform's CSPRNG (Web Crypto in browsers, workers and Node alike).
Module['getRandomValue'] = (function () {
  const pool = new Uint32Array(1024);
  let next = pool.length;
  return function () {
    if (next >= pool.length) {
      globalThis.crypto.getRandomValues(pool);
      next = 0;
    }
    const value = pool[next];
    pool[next++] = 0;
    return value >>> 0;
  };
})();

// Embind insists on exact argument counts; JavaScript callers leave optional trailing
// arguments out. Pad every bound function's missing arguments with undefined.
(function () {
  const userHook = Module['onRuntimeInitialized'];
  Module['onRuntimeInitialized'] = function () {
    for (const name of Object.keys(Module)) {
      const fn = Module[name];
      if (typeof fn !== 'function' || typeof fn.argCount !== 'number' || fn.argCount === 0) continue;
      const count = fn.argCount;
      const padded = function (...args) {
        while (args.length < count) args.push(undefined);
        return fn.apply(this, args);
      };
      Object.defineProperty(padded, 'name', { value: name });
      Module[name] = padded;
    }
    if (userHook) userHook();
  };
})();
