// Loads the WebAssembly core once per page. The module lives in /wasm/, shipped beside
// the pages, so it is fetched at run time rather than bundled.
export interface Envelope {
  v: number;
  alg: string;
  n: string;
  ct: string;
}

export interface BrevaneCore {
  ready(): Promise<void>;
  utf8Encode(text: string): Uint8Array;
  utf8Decode(bytes: Uint8Array): string;
  toBase64Url(bytes: Uint8Array): string;
  generateVaultKey(): Uint8Array;
  sealEnvelope(key: Uint8Array, plaintext: Uint8Array, ad?: Uint8Array): Envelope;
  openEnvelope(key: Uint8Array, envelope: Envelope, ad?: Uint8Array): Uint8Array;
  serializeEnvelope(envelope: Envelope): string;
  deserializeEnvelope(text: string): Envelope;
}

let loading: Promise<BrevaneCore> | undefined;

export function loadCore(): Promise<BrevaneCore> {
  loading ??= (async () => {
    const url = new URL('/wasm/brevane_core.mjs', window.location.href).href;
    const { default: createBrevaneCore } = await import(/* @vite-ignore */ url);
    const core: BrevaneCore = await createBrevaneCore({
      locateFile: (file: string) => new URL(`/wasm/${file}`, window.location.href).href,
    });
    await core.ready();
    return core;
  })();
  return loading;
}
