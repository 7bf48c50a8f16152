// As-you-type loads: only the answer to the latest request may change the screen. An older
// answer that arrives late (a slow search for "ra" after the one for "ram") is dropped.

export interface LatestGate {
  /** Starts a request; the returned check is true while no later request has started. */
  begin(): () => boolean;
}

export function createLatestGate(): LatestGate {
  let latest = 0;
  return {
    begin() {
      latest += 1;
      const ticket = latest;
      return () => ticket === latest;
    },
  };
}
