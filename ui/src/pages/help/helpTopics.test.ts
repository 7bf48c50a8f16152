import { describe, expect, it } from 'vitest';
import { HELP_TOPICS, groupHelpTopics, helpSubtitle, visibleHelpTopics } from './helpTopics';

const questions = (module: string | null, query = '') => visibleHelpTopics(module, query).map((t) => t.question);

describe('help topics', () => {
  it('holds the 24 topics, the shared ones visible to every module', () => {
    expect(HELP_TOPICS).toHaveLength(24);
    const shared = HELP_TOPICS.filter((t) => !t.modules).map((t) => t.question);
    expect(shared).toHaveLength(7);
    expect(questions('reports')).toEqual(shared);
    expect(questions(null)).toEqual(shared);
  });

  it.each([
    ['reception', 13],
    ['pharmacy', 14],
    ['lab', 11],
  ])('%s sees its own topics and the shared ones (%i)', (module, count) => {
    expect(questions(module)).toHaveLength(count);
  });

  it.each([
    ['reception', 'ctrl+2', ['How do I switch between Reception, Pharmacy, and Lab without signing out?']],
    ['lab', '  CTRL+2 ', ['How do I switch between Reception, Pharmacy, and Lab without signing out?']],
    [
      'pharmacy',
      'GRN',
      [
        'How do I create a supplier and record a GRN?',
        'How do I review payments, returns, and supplier credits?',
        'How do I void a GRN entered by mistake?',
      ],
    ],
    ['reception', 'GRN', []],
    // A category name matches too.
    ['lab', 'x-ray and usg', ['How do I order and bill X-Ray or USG studies?']],
  ])('as %s, %j finds %j', (module, query, expected) => {
    expect(questions(module, query)).toEqual(expected);
  });

  it('groups by category in order of first appearance', () => {
    const groups = groupHelpTopics(visibleHelpTopics('pharmacy', ''));
    expect(groups.map((g) => g.category)).toEqual([
      'Getting started',
      'Modules and updates',
      'Suppliers and GRN',
      'Purchase history',
      'Inventory',
      'POS and sales history',
      'Supplier orders',
      'Pharmacy reports and import',
      'Printing',
      'Backup, export, and reset',
    ]);
    expect(groups.find((g) => g.category === 'Purchase history')?.topics).toHaveLength(2);
  });

  it.each([
    ['lab', 'Step-by-step guidance for this Laboratory installation.'],
    ['reception', 'Step-by-step guidance for this Reception installation.'],
    [null, 'Step-by-step guidance for Kalvix Lite.'],
  ])('subtitle for %s', (module, text) => {
    expect(helpSubtitle(module)).toBe(text);
  });
});
