// Geometry of SlideToConfirm: the knob is 44 px wide, so the usable travel is the track
// width less 56 px (knob plus the 6 px inset on both sides); the pointer is read at the knob's
// centre, 26 px from the track's left edge.

export const SLIDE_CONFIRM_THRESHOLD = 0.85;

export function slideFraction(pointerX: number, trackLeft: number, trackWidth: number): number {
  const p = (pointerX - trackLeft - 26) / Math.max(1, trackWidth - 56);
  return Math.min(1, Math.max(0, p));
}

export function knobOffset(fraction: number, trackWidth: number): number {
  return fraction * Math.max(0, trackWidth - 56);
}

export function slideConfirms(fraction: number): boolean {
  return fraction >= SLIDE_CONFIRM_THRESHOLD;
}
