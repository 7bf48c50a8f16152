// The lab's reading rules: the order tests are listed in, the high and low flags of a result
// against its free-text reference range for a patient of a given sex and age, and which tests
// carry a written report in their result.

export type LabFlag = 'high' | 'low' | null;

export interface FlagPatient {
  age: number | null | undefined;
  sex: string | null | undefined;
}

/**
 * A test of one text parameter (a peripheral smear, a Mantoux, a urine culture) carries its whole
 * written report in that one result: the screen gives it a wide field that wraps and the printed
 * report a wide column that reads from the left.
 */
export function isWrittenResult(fields: readonly { fieldType: string }[]): boolean {
  return fields.length === 1 && fields[0].fieldType === 'text';
}

/** A test's place by its name: blood count, kidney and liver panels first, urine tests last. */
export function labPanelRank(name: string): number {
  const key = name.trim().toLowerCase();
  if (key === 'cbc') return 0;
  if (key === 'rft') return 1;
  if (key === 'lft') return 2;
  if (key.includes('urine')) return 99;
  return 50;
}

const collator = new Intl.Collator('en', { sensitivity: 'base' });

/** Compares two test names in panel order; equal ranks by name, ignoring case and accents. */
export function compareLabPanels(a: string, b: string): number {
  return labPanelRank(a) - labPanelRank(b) || collator.compare(a, b);
}

/** A copy sorted by panel order on each item's name. */
export function labPanelOrder<T>(items: readonly T[], nameOf: (item: T) => string): T[] {
  return [...items].sort((x, y) => compareLabPanels(nameOf(x), nameOf(y)));
}

const NUM = String.raw`(\d+(?:\.\d+)?)`;
const SEP = String.raw`\s*(?:-|–|—|to)\s*`;
const BETWEEN = new RegExp(`${NUM}${SEP}${NUM}`, 'i');
// ">" is read like "≥": a range written ">60" must flag a lower result too.
const AT_LEAST = [
  new RegExp(String.raw`(?:≥|>=|>)\s*${NUM}`, 'i'),
  new RegExp(String.raw`${NUM}\s*(?:or\s+)?(?:more|and\s+above)\b`, 'i'),
];
const AT_MOST = [
  new RegExp(String.raw`(?:≤|<=|<)\s*${NUM}`, 'i'),
  new RegExp(String.raw`${NUM}\s*(?:or\s+)?(?:less|and\s+below)\b`, 'i'),
];

const SEX_WORDS = /\b(male|female|men|women)\b/i;
const AGE_WORDS =
  /\b(age|year|years|yr|yrs|newborn|neonate|neonatal|infant|baby|child|children|paediatric|pediatric|adult)\b/i;
const SEX_MARKERS = /\b(male|female|men|women|man|woman)\b/gi;
const AGE_SPAN = new RegExp(String.raw`(?:\bage\s*)?${NUM}${SEP}${NUM}\s*(?:years|year|yrs|yr)\b`, 'i');

function firstMatch(patterns: RegExp[], text: string): RegExpMatchArray | null {
  let best: RegExpMatchArray | null = null;
  for (const p of patterns) {
    const m = text.match(p);
    if (m && m.index !== undefined && (best === null || m.index < (best.index ?? 0))) best = m;
  }
  return best;
}

function sexWordsFor(sex: string | null | undefined): Set<string> | null {
  const s = (sex ?? '').trim().toUpperCase();
  if (s === 'M') return new Set(['male', 'men', 'man']);
  if (s === 'F') return new Set(['female', 'women', 'woman']);
  return null;
}

function sexPart(lines: string[], sex: string | null | undefined): string | null {
  const mine = sexWordsFor(sex);
  if (!mine) return null;
  for (const line of lines) {
    const markers = [...line.matchAll(SEX_MARKERS)];
    const start = markers.findIndex((m) => mine.has(m[1].toLowerCase()));
    if (start < 0) continue;
    const from = markers[start].index ?? 0;
    const next = markers[start + 1];
    return line.slice(from, next ? next.index : undefined).trim();
  }
  return null;
}

function lineFitsAge(line: string, age: number): boolean {
  const span = line.match(AGE_SPAN);
  if (span) return Number(span[1]) <= age && age <= Number(span[2]);
  const has = (words: string) => new RegExp(String.raw`\b(${words})\b`, 'i').test(line);
  if (has('newborn|neonate|neonatal')) return age === 0;
  if (has('infant|baby')) return age < 1;
  if (has('child|children|paediatric|pediatric')) return age < 18;
  if (has('adult')) return age >= 18;
  return false;
}

/**
 * The part of a reference range that applies to the patient: the part for their sex, else the
 * line for their age, else the only line. None when the range speaks of sex or age and nothing
 * fits the patient, or when it has several lines and none is chosen.
 */
export function parseReferenceRange(range: string | null | undefined, patient: FlagPatient): string | null {
  const lines = (range ?? '')
    .split(/;|\r\n|\r|\n/)
    .map((l) => l.trim())
    .filter((l) => l.length > 0);
  if (lines.length === 0) return null;
  const speaksOfSex = lines.some((l) => SEX_WORDS.test(l));
  const speaksOfAge = lines.some((l) => AGE_WORDS.test(l));
  const bySex = sexPart(lines, patient.sex);
  const age = typeof patient.age === 'number' && Number.isFinite(patient.age) ? patient.age : null;
  const byAge = age === null ? null : (lines.find((l) => lineFitsAge(l, age)) ?? null);
  if (speaksOfSex && bySex === null) return null;
  if (speaksOfAge && byAge === null) return null;
  return bySex ?? byAge ?? (lines.length === 1 ? lines[0] : null);
}

const QUALITATIVE_WORDS = /\b(negative|positive|trace|nil|clear|absent|present|non-reactive|nonreactive|reactive)\b/gi;

function normalise(text: string): string {
  return text
    .trim()
    .toLowerCase()
    .replace(/[^\p{L}\p{N}+]+/gu, '');
}

/** Whether a text result is one of the words or pieces the range allows. */
export function matchesQualitatively(value: string, part: string): boolean {
  const pieces = part.split(/\s*(?:;|,|\/|\bor\b)\s*/i);
  // One scan of the whole part: "Non-reactive" gives that word, never "reactive" inside it.
  for (const m of part.matchAll(QUALITATIVE_WORDS)) pieces.push(m[1]);
  const wanted = normalise(value);
  return pieces.some((p) => {
    const n = normalise(p);
    return n.length > 0 && n === wanted;
  });
}

const DECIMAL = /^[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?$/;

/** "high", "low" or null for a result against its reference range, for this patient. */
export function flagLabResult(
  value: string | null | undefined,
  referenceRange: string | null | undefined,
  patient: FlagPatient,
): LabFlag {
  const text = (value ?? '').trim();
  if (!text || !referenceRange || !referenceRange.trim()) return null;
  const part = parseReferenceRange(referenceRange, patient);
  if (part === null) return null;
  if (!DECIMAL.test(text) || !Number.isFinite(Number(text))) {
    return matchesQualitatively(text, part) ? null : 'high';
  }
  const n = Number(text);
  const between = part.match(BETWEEN);
  if (between) {
    if (n < Number(between[1])) return 'low';
    if (n > Number(between[2])) return 'high';
    return null;
  }
  const atLeast = firstMatch(AT_LEAST, part);
  if (atLeast) return n < Number(atLeast[1]) ? 'low' : null;
  const atMost = firstMatch(AT_MOST, part);
  if (atMost) return n > Number(atMost[1]) ? 'high' : null;
  return null;
}

/** The arrow a flag shows as. */
export function flagArrow(flag: LabFlag): string {
  return flag === 'high' ? '↑' : flag === 'low' ? '↓' : '';
}
