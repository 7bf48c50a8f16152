// The bytes of a fixture file imported with "?inline" (a base64 data URL), for the parser tests
// that read the real files of tests/fixtures/imports.
export function fixtureBytes(dataUrl: string): Uint8Array {
  const base64 = dataUrl.slice(dataUrl.indexOf(',') + 1);
  return Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
}
