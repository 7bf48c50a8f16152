import { describe, expect, it } from 'vitest';
import { typedPhoneProblem } from './phone';

describe('typedPhoneProblem', () => {
  it.each([
    ['9.84001E+09', "Phone 9.84001E+09 is in scientific notation; enter the phone number's digits."],
    [' 9,84E+9 ', "Phone 9,84E+9 is in scientific notation; enter the phone number's digits."],
    ['9840012345.0', "Phone 9840012345.0 has a decimal point; enter the phone number's digits."],
    ['98400.12345', "Phone 98400.12345 has a decimal point; enter the phone number's digits."],
    ['9840012345', null],
    ['+91 98400 12345', null],
    ['+91-98400-12345', null],
    ['984.001.2345', null],
    ['044 2345 6789', null],
  ])('%s', (phone, problem) => {
    expect(typedPhoneProblem(phone)).toBe(problem);
  });
});
