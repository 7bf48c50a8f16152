import { describe, expect, it } from 'vitest';
import { compareLabPanels, flagLabResult, labPanelOrder, parseReferenceRange, type LabFlag } from './labRules';

const M30 = { sex: 'M', age: 30 };
const F30 = { sex: 'F', age: 30 };
const O30 = { sex: 'O', age: 30 };
const NONE = { sex: null, age: null };

describe('flagLabResult', () => {
  // value, range, patient, expected flag
  const cases: Array<[string | null, string | null, { sex: string | null; age: number | null }, LabFlag]> = [
    // Plain numeric ranges, both limits inclusive, hyphen or dash.
    ['18', '13.0-17.0', M30, 'high'],
    ['12.9', '13.0-17.0', M30, 'low'],
    ['13', '13.0-17.0', M30, null],
    ['17', '13.0-17.0', M30, null],
    ['12000', '4000-11000', F30, 'high'],
    ['0.5', '0.0–0.3', F30, 'high'],
    ['30', '25 to 35', F30, null],
    [' 9 ', '10—20', F30, 'low'],
    ['1.2e1', '10-20', F30, null],
    // Sex-specific parts; another sex or none gets no flag at all.
    ['12.5', 'Male 13.0–17.0; female 12.0–15.0', F30, null],
    ['11.9', 'Male 13.0–17.0; female 12.0–15.0', F30, 'low'],
    ['17.5', 'Male 13.0–17.0; female 12.0–15.0', { sex: ' m ', age: 30 }, 'high'],
    ['17.5', 'Male 13.0–17.0; female 12.0–15.0', O30, null],
    ['1', 'Male 13.0–17.0; female 12.0–15.0', NONE, null],
    // One line naming both sexes: the part runs from the patient's sex to the next sex word.
    ['38', 'HDL: male ≥40, female ≥50; LDL desirable <100; VLDL 5–30', M30, 'low'],
    ['45', 'HDL: male ≥40, female ≥50; LDL desirable <100; VLDL 5–30', F30, 'low'],
    ['55', 'HDL: male ≥40, female ≥50; LDL desirable <100; VLDL 5–30', F30, null],
    ['45', 'Men: 40 or more\nWomen: 50 and above', F30, 'low'],
    // Upper and lower bounds in words and signs.
    ['150', 'Usually <140', M30, 'high'],
    ['140', 'Usually <140', M30, null],
    ['0.6', '<0.50', M30, 'high'],
    ['6', '<=5', M30, 'high'],
    ['210', '200 or less', M30, 'high'],
    ['35', '≥40', M30, 'low'],
    ['35', '>=40', M30, 'low'],
    ['45', '40 and above', M30, null],
    ['30', '>60', M30, 'low'],
    ['60', '>60', M30, null],
    // Age lines: spans and words; no age fits no line.
    ['18', 'Adult: 13–17\nChild: age-specific range', M30, 'high'],
    ['18', 'Adult: 13–17\nChild: age-specific range', { sex: 'M', age: 10 }, null],
    ['18', 'Adult: 13–17\nChild: age-specific range', { sex: 'M', age: null }, null],
    ['9', 'Children: 10-20; adults: 5-15', { sex: 'F', age: 8 }, 'low'],
    ['9', 'Children: 10-20; adult: 5-15', { sex: 'F', age: 40 }, null],
    // An age span chooses its line; the line's first range is then the span itself.
    ['13', '0-12 years: 1-5\n13-60 yrs', { sex: 'F', age: 40 }, null],
    ['61', '0-12 years: 1-5\n13-60 yrs', { sex: 'F', age: 40 }, 'high'],
    ['6', '0-12 years: 1-5\n13-60 yrs', { sex: 'F', age: 70 }, null],
    ['25', 'Newborn: 14-24; infant: 10-17; adult 12-16', { sex: 'F', age: 0 }, 'high'],
    // Text results: allowed words and pieces match, anything else is high.
    ['negative', 'Negative or trace', M30, null],
    ['TRACE', 'Negative or trace', M30, null],
    ['Positive', 'Negative or trace', M30, 'high'],
    ['Non reactive', 'Non-reactive', M30, null],
    ['Reactive', 'Non-reactive', M30, 'high'],
    ['Nil', 'Nil', M30, null],
    ['A+', 'A, B, AB or O; Rh positive/negative', M30, null],
    ['1:160', '<1:80', M30, 'high'],
    ['hazy', '13-17', M30, 'high'],
    // A number against a range of words, and empty inputs.
    ['12', 'Negative or trace', M30, null],
    ['   ', '13-17', M30, null],
    [null, '13-17', M30, null],
    ['14', '', M30, null],
    ['14', null, M30, null],
    ['14', 'RBC 0–2; WBC 0–5', M30, null],
    ['14', 'See CBC component ranges', M30, null],
  ];
  it.each(cases)('%j against %j for %j is %j', (value, range, patient, expected) => {
    expect(flagLabResult(value, range, patient)).toBe(expected);
  });
});

describe('parseReferenceRange', () => {
  it('picks the applicable part', () => {
    expect(parseReferenceRange('HDL: male ≥40, female ≥50; LDL desirable <100', M30)).toBe('male ≥40,');
    expect(parseReferenceRange('Male 0.74–1.35; female 0.59–1.04', F30)).toBe('female 0.59–1.04');
    expect(parseReferenceRange('Adult: 13–17\nChild: age-specific range', { sex: null, age: 5 })).toBe(
      'Child: age-specific range',
    );
    expect(parseReferenceRange('  70–99  ', NONE)).toBe('70–99');
    expect(parseReferenceRange('T3 80–200; total T4 5.0–12.0', M30)).toBeNull();
  });
});

describe('labPanelOrder', () => {
  it('puts CBC, RFT and LFT first and urine tests last, the rest by name', () => {
    const names = ['Urine R/E', 'zinc', ' lft ', 'Électrolytes', 'CBC', 'albumin', 'RFT', 'Urine C&S'];
    expect(labPanelOrder(names, (n) => n)).toEqual([
      'CBC',
      'RFT',
      ' lft ',
      'albumin',
      'Électrolytes',
      'zinc',
      'Urine C&S',
      'Urine R/E',
    ]);
    expect(compareLabPanels('Urine culture', 'Zinc')).toBeGreaterThan(0);
  });
});
