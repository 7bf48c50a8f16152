// Step-by-step answers of the Help page, in display order.

export type HelpModule = 'reception' | 'pharmacy' | 'lab' | 'reports';

export interface HelpTopic {
  category: string;
  question: string;
  steps: string[];
  /** Absent: every module sees the topic. */
  modules?: HelpModule[];
}

const MODULES_AND_UPDATES = 'Modules and updates';

export const HELP_TOPICS: readonly HelpTopic[] = [
  {
    category: 'Getting started',
    question: 'What can I do from this computer?',
    steps: [
      'Each installation is locked to Reception, Pharmacy or Lab when it is first set up.',
      "The sidebar shows this installation's workflows; Settings, Help, About, backup, export and printing are shared by every module.",
      'If a page you expect is missing, sign in on the computer assigned to that module instead of changing the address.',
    ],
  },
  {
    category: 'Getting started',
    question: 'How do I use search and saved data safely?',
    steps: [
      'Type part of a name, then use the arrow keys and Enter or Tab to select a result.',
      'Complete every required field before saving.',
      'Refresh a list after saving to see the latest records.',
      'Take a backup before a reset, a restore, a stock correction, returns or voids.',
    ],
  },
  {
    category: MODULES_AND_UPDATES,
    question: 'How do I add another module to this computer later?',
    steps: [
      'Open Settings.',
      'Go to the Admin tab.',
      'Under Local access, choose Enable next to the module you want to add.',
    ],
  },
  {
    category: MODULES_AND_UPDATES,
    question: 'How do I switch between Reception, Pharmacy, and Lab without signing out?',
    steps: [
      'When more than one module is enabled, the tabs at the bottom of the sidebar switch modules at once, without a password.',
      'Press Ctrl+1, Ctrl+2 or Ctrl+3 (⌘1, ⌘2 or ⌘3 on macOS) to jump to the module at that tab position.',
    ],
  },
  {
    category: MODULES_AND_UPDATES,
    question: 'How do I check for and install app updates?',
    steps: [
      'About shows the installed version and a Check for updates button; the program also checks by itself shortly after it starts.',
      'When an update is offered, choose Download and install to see its progress.',
      'A database backup is saved to your Desktop before the update is installed, and the program then restarts itself.',
      'A required update cannot be dismissed; an optional one can be postponed with Remind me later.',
    ],
  },
  {
    category: 'Patients',
    question: 'How do I add, find, or correct a patient?',
    steps: [
      'Choose New Patient and fill in the details.',
      'A registered patient is given an MRN automatically.',
      'Search by name or phone; correct the existing record instead of creating a second one.',
    ],
    modules: ['reception'],
  },
  {
    category: 'Patients',
    question: 'How do I import patients from CSV?',
    steps: [
      'Choose Import CSV and pick the file.',
      'Review the accepted and skipped rows.',
      'Correct the skipped rows and import again; rows already imported are not duplicated.',
    ],
    modules: ['reception'],
  },
  {
    category: 'Doctors and OP',
    question: 'How do I add a doctor and register an OP visit?',
    steps: [
      'Add the doctor on the Doctors page.',
      'Register the visit on OP Registration with the patient and the doctor.',
      'Close the visit when the consultation is complete.',
    ],
    modules: ['reception'],
  },
  {
    category: 'IP and discharge',
    question: 'How do I admit and discharge an inpatient?',
    steps: [
      'Admit the patient with the ward, bed, admitting doctor and reason.',
      'Save discharge-summary drafts as the stay goes on.',
      'After review, finalize the summary to discharge the patient.',
    ],
    modules: ['reception'],
  },
  {
    category: 'Reception billing',
    question: 'How do I create, pay, and print a reception invoice?',
    steps: [
      'Add line items from the suggestions.',
      'New patient opens the full registration form.',
      'The All / OP / IP controls only filter existing bills.',
      'Use Save Draft for a bill you have not finished.',
      'Create the invoice once, then record payments on it.',
      'An OP bill without a visit can create its OP visit.',
      'Print the invoice or save it as a PDF.',
    ],
    modules: ['reception'],
  },
  {
    category: 'Reception billing',
    question: 'How do I use reception reports and Form 25.C?',
    steps: [
      'Reports show the figures for the date range you choose.',
      'Form 25.C lists an OP professional-services row only after billing is complete and the payment is recorded.',
      'Choose the date range and All doctors or one doctor, then refresh and export.',
    ],
    modules: ['reception'],
  },
  {
    category: 'Suppliers and GRN',
    question: 'How do I create a supplier and record a GRN?',
    steps: [
      'Create the supplier first.',
      'Enter each GRN line with its batch, expiry, quantity, free quantity, purchase price, MRP and sale price.',
      'Saved stock is in Inventory at once.',
    ],
    modules: ['pharmacy'],
  },
  {
    category: 'Purchase history',
    question: 'How do I review payments, returns, and supplier credits?',
    steps: [
      'Record each supplier payment against the right GRN.',
      'Return Items reduces stock and creates a supplier credit, unlike a void.',
    ],
    modules: ['pharmacy'],
  },
  {
    category: 'Purchase history',
    question: 'How do I void a GRN entered by mistake?',
    steps: [
      'Use Slide to void GRN only for a GRN that nothing else has touched.',
      'A voided GRN stays in the list with a Voided chip; its stock is set to zero and it is left out of totals.',
      'Voiding is refused after a sale, return, payment, credit or stock change, or when the batch appears on another GRN.',
    ],
    modules: ['pharmacy'],
  },
  {
    category: 'Inventory',
    question: 'How do I check or correct pharmacy stock?',
    steps: [
      'Inspect each batch in Inventory.',
      'Adjust, re-price, move, expire or archive stock only with the exact batch and a reason.',
    ],
    modules: ['pharmacy'],
  },
  {
    category: 'POS and sales history',
    question: 'How do I complete, reprint, return, or void a pharmacy sale?',
    steps: [
      'Patient and doctor may stay blank for a counter sale.',
      'A prepared sale can be restored from this window’s session draft.',
      'Sales History reprints, returns and voids completed sales.',
    ],
    modules: ['pharmacy'],
  },
  {
    category: 'Supplier orders',
    question: 'How do I track or delete a supplier order?',
    steps: [
      'Log regular orders or special orders for a patient.',
      'Mark an order received when the goods arrive.',
      'Delete removes only the order log, after a confirmation.',
    ],
    modules: ['pharmacy'],
  },
  {
    category: 'Pharmacy reports and import',
    question: 'How do I use pharmacy reports and import opening stock?',
    steps: [
      'Reports show the figures for the dates you choose.',
      'Use Import Old Stock only for an empty pharmacy database, before any inventory batches exist.',
      'Review the detected headings before importing.',
      'Rejected rows are skipped.',
    ],
    modules: ['pharmacy'],
  },
  {
    category: 'Lab setup',
    question: 'How do I configure technician details and test templates?',
    steps: [
      'Enter the technician name, qualification and, optionally, a signature for reports.',
      'Use Manage Lab Tests to add custom tests.',
      'Built-in tests are not removed.',
    ],
    modules: ['lab'],
  },
  {
    category: 'Lab orders and reports',
    question: 'How do I order, enter results for, and finalize lab tests?',
    steps: [
      'Choose Order & Bill to place the order.',
      'Enter results, ranges and notes, and save drafts as you go.',
      'The combined order print is available only after every test of the order is final.',
    ],
    modules: ['lab'],
  },
  {
    category: 'Lab payments and reports',
    question: 'How do I take lab payments and review activity?',
    steps: [
      'Use Lab Payments for discounts and partial or full payments.',
      'Admin Reports shows the activity of the period you choose.',
    ],
    modules: ['lab'],
  },
  {
    category: 'X-Ray and USG',
    question: 'How do I order and bill X-Ray or USG studies?',
    steps: [
      'Set up priced study templates in Settings.',
      'Use Order & Bill on the orders page.',
      'Take payments and print invoices on the payments page.',
      'There is no clinical report entry for these studies.',
    ],
    modules: ['lab'],
  },
  {
    category: 'Printing',
    question: 'How do I configure printer and letterhead settings?',
    steps: [
      'Billing printer and Reports printer are separate sub-tabs, kept per module and per computer.',
      'Thermal printers always use the built-in header and footer.',
      'Ink/laser and dot-matrix printers may use preprinted paper with margins.',
      'Reports always print as full pages.',
    ],
  },
  {
    category: 'Backup, export, and reset',
    question: 'How do I protect, export, restore, or reset local data?',
    steps: [
      'Back up before any major change.',
      'Export Data gives CSV files.',
      'Reset Data needs the words reset all data, and keeps the module lock, the database structure and the drug reference.',
    ],
  },
];

export const HELP_MODULE_LABELS: Record<HelpModule, string> = {
  reception: 'Reception',
  pharmacy: 'Pharmacy',
  lab: 'Laboratory',
  reports: 'Reports',
};

export function helpSubtitle(module: string | null | undefined): string {
  const label = module ? HELP_MODULE_LABELS[module as HelpModule] : undefined;
  if (!module) return 'Step-by-step guidance for Kalvix Lite.';
  return `Step-by-step guidance for this ${label ?? module} installation.`;
}

/** Topics the module sees that match the query (question, category or any step, ignoring case). */
export function visibleHelpTopics(module: string | null | undefined, query: string): HelpTopic[] {
  const needle = query.trim().toLowerCase();
  return HELP_TOPICS.filter((topic) => {
    if (topic.modules && !(module && topic.modules.includes(module as HelpModule))) return false;
    if (!needle) return true;
    return (
      topic.question.toLowerCase().includes(needle) ||
      topic.category.toLowerCase().includes(needle) ||
      topic.steps.some((step) => step.toLowerCase().includes(needle))
    );
  });
}

/** Topics grouped by category, categories in the order they first occur. */
export function groupHelpTopics(topics: readonly HelpTopic[]): { category: string; topics: HelpTopic[] }[] {
  const groups: { category: string; topics: HelpTopic[] }[] = [];
  for (const topic of topics) {
    const group = groups.find((g) => g.category === topic.category);
    if (group) group.topics.push(topic);
    else groups.push({ category: topic.category, topics: [topic] });
  }
  return groups;
}
