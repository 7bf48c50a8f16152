// How long a typed text may be, as the backend holds it (src/support/text_limits.h): a name, a
// label or a reference fits one line of a screen or a printout; a note (an address, remarks, a
// reason, a lab result) a few paragraphs; a clinical narrative (a discharge summary's course, medications and
// advice, a lab report's findings) a few printed pages. An input's maxLength counts UTF-16
// units, never more than the characters the backend counts, so a form never sends what the
// backend refuses.
export const NAME_MAX_CHARS = 200;
export const NOTE_MAX_CHARS = 1000;
export const NARRATIVE_MAX_CHARS = 10000;
