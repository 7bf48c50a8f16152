import { describe, expect, it } from 'vitest';
import { clinicalModulesOf } from '../pages/settings/AdminPanel';
import { withoutReports } from './useEnabledModules';

describe('enabled-module lists', () => {
  it.each([
    [
      ['reports', 'lab', 'reception'],
      ['lab', 'reception'],
      ['lab', 'reception'],
    ],
    [['pharmacy'], ['pharmacy'], ['pharmacy']],
    [['reports'], [], []],
    [[], [], []],
    [null, [], []],
    [[42, 'lab', 'bogus'], ['lab', 'bogus'], ['lab']],
  ])('%j → layout %j, admin %j', (answer, layout, admin) => {
    expect(withoutReports(answer)).toEqual(layout);
    expect(clinicalModulesOf(answer)).toEqual(admin);
  });
});
