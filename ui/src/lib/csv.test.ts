import { describe, expect, it } from 'vitest';
import { parseCsvRows } from './csv';

describe('parseCsvRows', () => {
  it('reads a header, skips a blank line and unescapes a quoted cell', () => {
    const text = 'name,notes\n\n"Asha, R","said ""hi"""\n';
    expect(parseCsvRows(text)).toEqual([
      ['name', 'notes'],
      ['Asha, R', 'said "hi"'],
    ]);
  });

  it.each([
    ['empty text', '', []],
    ['only line breaks', '\n\r\n\r', []],
    [
      'a line of commas and spaces is dropped',
      'a,b\n , ,  ,\nc,d',
      [
        ['a', 'b'],
        ['c', 'd'],
      ],
    ],
    ['trailing line break adds no row', 'a,b\n', [['a', 'b']]],
    ['no trailing line break keeps the last row', 'a,b\nc', [['a', 'b'], ['c']]],
    ['CR LF counts once', 'a\r\nb\r\n', [['a'], ['b']]],
    ['lone CR ends a row', 'a\rb', [['a'], ['b']]],
    ['cells are trimmed', '  a  ,\tb ', [['a', 'b']]],
    ['empty cells kept inside a row', 'a,,c,', [['a', '', 'c', '']]],
    ['rows of unequal length kept', 'a,b,c\nd', [['a', 'b', 'c'], ['d']]],
    ['line break inside quotes stays in the cell', '"line 1\nline 2",x', [['line 1\nline 2', 'x']]],
    ['CR LF inside quotes stays in the cell', '"a\r\nb"', [['a\r\nb']]],
    ['quote in the middle of a cell toggles quoting', 'ab"c,d"e,f', [['abc,de', 'f']]],
    ['quoted spaces are trimmed too', '"  x  "', [['x']]],
    ['doubled quote outside quotes toggles twice', 'a""b', [['ab']]],
    ['unterminated quote runs to the end', '"a,b\nc', [['a,b\nc']]],
    // Trimming a cell also drops a leading byte-order mark.
    ['byte-order mark goes with the trim', '\uFEFFname,mrn', [['name', 'mrn']]],
    ['a row of two empty quoted cells is dropped', '"",""\nx', [['x']]],
  ])('%s', (_name, text, expected) => {
    expect(parseCsvRows(text)).toEqual(expected);
  });
});
