// The End User Licence Agreement of this release, shown on first start and on the About page.

// Placeholder vendor details on reserved example.com addresses, the same as the About page's.
export const EULA_PUBLISHER = 'Kalvix Example Software Pvt. Ltd.';
export const EULA_SUPPORT_EMAIL = 'support@kalvix.example.com';
export const EULA_TERMS_URL = 'https://kalvix.example.com/terms';
export const EULA_PRIVACY_URL = 'https://kalvix.example.com/privacy';

export const EULA_DRAFT_NOTICE =
  'Draft pending final legal review. This agreement is provided for use with this release and may be revised.';

export interface EulaSection {
  heading: string;
  paragraphs: string[];
}

export const EULA_SECTIONS: readonly EulaSection[] = [
  {
    heading: 'Agreement and acceptance',
    paragraphs: [
      `This End User Licence Agreement ("Agreement") is made between ${EULA_PUBLISHER} ("the Publisher"), the publisher of Kalvix-Lite, and the hospital, clinic or other organisation that installs or uses Kalvix-Lite ("the Organisation"). Kalvix-Lite includes the desktop program, the configuration tool, their documentation and every update the Publisher makes available for them ("the Software").`,
      'By ticking the acceptance box and choosing "Accept and continue", the Organisation, acting through the person at this computer, agrees to be bound by this Agreement. If the Organisation does not agree, the person must choose "Decline and exit", and the Organisation must not install or use the Software.',
      'The person accepting this Agreement confirms that they are authorised to accept it on behalf of the Organisation.',
    ],
  },
  {
    heading: 'Licence',
    paragraphs: [
      'Subject to this Agreement, the Publisher grants the Organisation a non-exclusive, non-transferable licence to install and use the Software on computers it owns or controls, for the internal administration of its own clinical, pharmacy, laboratory and billing work.',
      `The Software is licensed, not sold. The Publisher and its licensors keep all rights not expressly granted here. The Publisher's published terms at ${EULA_TERMS_URL} form part of this Agreement where they apply to the Organisation's edition of the Software.`,
    ],
  },
  {
    heading: 'Restrictions',
    paragraphs: [
      'The Organisation must not copy the Software except for installation and reasonable backup; sell, rent, lease, lend, resell or sublicense it; offer it to third parties as a hosted or shared service; or remove or alter any notice of ownership in it.',
      'The Organisation must not reverse engineer, decompile or disassemble the Software, or try to derive its source code, except to the extent that applicable law expressly permits this despite this restriction.',
    ],
  },
  {
    heading: 'Hospital and user responsibilities',
    paragraphs: [
      'The Organisation is responsible for the people it allows to use the Software, for their training, and for everything done with the Software on its computers and network, including the configuration of modules, workstations and the reception host.',
      'The Organisation is responsible for meeting the laws, regulations, registrations and professional rules that apply to its practice, including those on medical records, drug schedules, narcotics registers, tax invoices and the retention of documents.',
    ],
  },
  {
    heading: 'Accuracy of records',
    paragraphs: [
      'The Software records and prints what its users enter. The Organisation must check prescriptions, bills, receipts, lab reports, discharge summaries, stock and inventory figures and every other clinical or financial record before relying on it, printing it or handing it to a patient.',
      'Calculated amounts, taxes, totals, stock levels and reference ranges depend on the data, rates and templates entered by the Organisation and must be reviewed by a responsible person.',
    ],
  },
  {
    heading: 'No substitute for professional clinical judgement',
    paragraphs: [
      'The Software is an administrative and record-keeping tool. It does not diagnose, prescribe or give medical advice, and nothing it shows replaces the professional judgement of qualified clinicians, pharmacists and laboratory staff, who remain responsible for every clinical decision.',
    ],
  },
  {
    heading: 'Data security and authorised access',
    paragraphs: [
      "Patient and business data entered into the Software is stored on the Organisation's own computers. The Organisation is responsible for protecting those computers and its network, for restricting access to authorised staff, for operating system accounts and passwords, and for the security of any network it uses to connect workstations.",
      'The Organisation is the controller of the personal and health data it records and must handle it in line with the data protection and confidentiality laws that apply to it.',
    ],
  },
  {
    heading: 'Local backups and data retention',
    paragraphs: [
      'The Organisation is responsible for making regular backups with the tools the Software provides or by other means, for keeping copies in a safe place away from the computer, and for testing that they can be restored.',
      "The Organisation decides how long its records are kept and is responsible for keeping them for the periods the law requires. The Publisher holds no copy of the Organisation's data and cannot recover data that was lost, deleted or reset on the Organisation's computers.",
    ],
  },
  {
    heading: 'Updates and compatibility',
    paragraphs: [
      'The Publisher may offer updates that fix faults, improve the Software or change its features. Updates are installed only when the Organisation chooses to install them, and this Agreement applies to them unless they come with their own terms.',
      'Before installing an update the Organisation should make a backup. The Publisher supports the Software on the operating systems named in its published requirements and does not promise that it will work with other software, hardware or versions.',
    ],
  },
  {
    heading: 'Support period and paid support',
    paragraphs: [
      'The Publisher provides reasonable support for this release, by e-mail, for the support period stated in its published terms. Help with installation at site, data migration, training, custom reports or changes to the Software, and support after the support period, may be offered as paid services under a separate agreement.',
    ],
  },
  {
    heading: 'Availability and disclaimer of warranties',
    paragraphs: [
      "The Software runs on the Organisation's computers, and its availability depends on them, their power supply and the Organisation's network. The Publisher does not promise that the Software will be uninterrupted or free of errors.",
      'To the fullest extent permitted by law, the Software is provided "as is" and "as available", without warranties or conditions of any kind, express or implied, including those of merchantability, fitness for a particular purpose, accuracy and non-infringement.',
    ],
  },
  {
    heading: 'Limitation of liability',
    paragraphs: [
      'To the fullest extent permitted by law, the Publisher is not liable for any indirect, incidental, special or consequential loss, or for loss of data, profits, revenue or goodwill, arising from the use of or inability to use the Software, even if it was told that such loss was possible.',
      "The Publisher's total liability under or in connection with this Agreement is limited to the amount the Organisation paid for the licence of the Software in the twelve months before the claim arose. Nothing in this Agreement limits liability that cannot be limited by law.",
    ],
  },
  {
    heading: 'Termination',
    paragraphs: [
      'This Agreement lasts until it is terminated. The Organisation may terminate it at any time by uninstalling the Software. The Publisher may terminate it by notice if the Organisation materially breaches it and does not remedy the breach within thirty days.',
      'On termination the Organisation must stop using the Software. The Organisation keeps all data it entered; it may export its data with the tools of the Software before uninstalling it.',
    ],
  },
  {
    heading: 'Governing law and jurisdiction',
    paragraphs: [
      'This Agreement is governed by the laws of India. The courts at Bengaluru, Karnataka have exclusive jurisdiction over any dispute arising from it, without prejudice to any mandatory right of the Organisation to bring proceedings elsewhere.',
    ],
  },
  {
    heading: 'Contact information',
    paragraphs: [
      `Questions about this Agreement and requests for support may be sent to ${EULA_PUBLISHER} at ${EULA_SUPPORT_EMAIL}. The published terms and the privacy notice are available at ${EULA_TERMS_URL} and ${EULA_PRIVACY_URL}.`,
    ],
  },
];
