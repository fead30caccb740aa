import { StrictMode, useEffect, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { loadCore } from './core';

type Check = { state: 'running' } | { state: 'ok'; envelope: string; text: string } | { state: 'failed'; message: string };

// Proves the browser path: the core seals a text and opens it again in this page.
function RoundTrip() {
  const [check, setCheck] = useState<Check>({ state: 'running' });
  useEffect(() => {
    loadCore()
      .then((core) => {
        const key = core.generateVaultKey();
        const ad = core.utf8Encode('brevane.page.check');
        const sealed = core.serializeEnvelope(core.sealEnvelope(key, core.utf8Encode('Hello from Brevane'), ad));
        const text = core.utf8Decode(core.openEnvelope(key, core.deserializeEnvelope(sealed), ad));
        setCheck({ state: 'ok', envelope: sealed, text });
      })
      .catch((e: unknown) => setCheck({ state: 'failed', message: e instanceof Error ? e.message : String(e) }));
  }, []);

  return (
    <main>
      <h1>Brevane</h1>
      <p id="status" data-state={check.state}>
        {check.state === 'running' && 'Loading the core…'}
        {check.state === 'ok' && 'Sealed and opened in this browser.'}
        {check.state === 'failed' && `The core failed: ${check.message}`}
      </p>
      {check.state === 'ok' && (
        <>
          <p id="result">{check.text}</p>
          <pre id="envelope">{check.envelope}</pre>
        </>
      )}
    </main>
  );
}

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <RoundTrip />
  </StrictMode>,
);
