// The publisher of Kalvix Lite as shown on the About page: placeholder details of the vendor
// (reserved example.com addresses), shared with the agreement text.

import { EULA_PRIVACY_URL, EULA_PUBLISHER, EULA_SUPPORT_EMAIL } from '../eula/eulaSections';

export const PUBLISHER = {
  website: { label: 'kalvix.example.com', url: 'https://kalvix.example.com' },
  instagram: { label: '@kalvixlite', url: 'https://instagram.example.com/kalvixlite' },
  supportEmail: EULA_SUPPORT_EMAIL,
  legalName: EULA_PUBLISHER,
  privacyNoticeUrl: EULA_PRIVACY_URL,
} as const;

export function publisherNoticeLines(year: number): string[] {
  return [
    `© ${year} ${PUBLISHER.legalName} All rights reserved.`,
    'Kalvix Lite keeps your clinic data on this computer.',
  ];
}
