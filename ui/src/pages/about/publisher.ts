// The publisher of Kalvix Lite as shown on the About page. Placeholder details of the vendor
// (reserved example.com addresses), to be replaced with the vendor's own before release.

export const PUBLISHER = {
  website: { label: 'kalvix.example.com', url: 'https://kalvix.example.com' },
  instagram: { label: '@kalvixlite', url: 'https://instagram.example.com/kalvixlite' },
  supportEmail: 'support@kalvix.example.com',
  legalName: 'Kalvix Example Software Pvt. Ltd.',
  privacyNoticeUrl: 'https://kalvix.example.com/privacy',
} as const;

export function publisherNoticeLines(year: number): string[] {
  return [
    `© ${year} ${PUBLISHER.legalName} All rights reserved.`,
    'Kalvix Lite keeps your clinic data on this computer.',
  ];
}

export const EULA_VERSION = '1.0';
export const EULA_EFFECTIVE_DATE = '3 August 2026';
