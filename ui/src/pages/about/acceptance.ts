// The recorded agreement acceptance as the About page shows it.

export interface EulaAcceptanceRecord {
  eulaVersion: string;
  acceptedAt: string;
  appVersion: string;
  installationId: string | null;
  accepted: true;
}

/** A record only when every field has its proper type and the acceptance is real. */
export function validAcceptanceRecord(value: unknown): EulaAcceptanceRecord | null {
  if (!value || typeof value !== 'object' || Array.isArray(value)) return null;
  const r = value as Record<string, unknown>;
  if (r.accepted !== true) return null;
  if (typeof r.eulaVersion !== 'string' || r.eulaVersion.trim() === '') return null;
  if (typeof r.acceptedAt !== 'string' || r.acceptedAt.trim() === '') return null;
  if (Number.isNaN(new Date(r.acceptedAt).getTime())) return null;
  if (typeof r.appVersion !== 'string') return null;
  if (r.installationId !== undefined && r.installationId !== null && typeof r.installationId !== 'string') return null;
  return {
    eulaVersion: r.eulaVersion,
    acceptedAt: r.acceptedAt,
    appVersion: r.appVersion,
    installationId: typeof r.installationId === 'string' ? r.installationId : null,
    accepted: true,
  };
}

/** Date and time of the acceptance in the web view's own locale; "—" when unreadable. */
export function acceptedAtText(value: string | null | undefined): string {
  if (!value || !value.trim()) return '—';
  const date = new Date(value);
  if (Number.isNaN(date.getTime())) return '—';
  return new Intl.DateTimeFormat(undefined, {
    day: '2-digit',
    month: 'short',
    year: 'numeric',
    hour: '2-digit',
    minute: '2-digit',
  }).format(date);
}
