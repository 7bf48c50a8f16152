import { useRef, useState, type KeyboardEvent, type PointerEvent } from 'react';
import { knobOffset, slideConfirms, slideFraction } from '../lib/slide';
import { cx } from './cx';

export interface SlideToConfirmProps {
  onConfirm: () => void;
  label?: string;
  disabled?: boolean;
  className?: string;
}

/**
 * A destructive action confirmed by sliding the knob at least 85 % of the way, or by Enter or
 * Space on the focused track. It does not reset itself after confirming; the screen removes
 * or replaces it.
 */
export function SlideToConfirm({
  onConfirm,
  label = 'Slide to confirm',
  disabled = false,
  className,
}: SlideToConfirmProps) {
  const trackRef = useRef<HTMLDivElement>(null);
  const [fraction, setFraction] = useState(0);
  const [dragging, setDragging] = useState(false);
  const [width, setWidth] = useState(0);
  const fractionRef = useRef(0);
  const confirmedRef = useRef(false);

  const update = (p: number) => {
    fractionRef.current = p;
    setFraction(p);
  };

  const confirm = () => {
    update(1);
    if (confirmedRef.current) return;
    confirmedRef.current = true;
    onConfirm();
  };

  const measure = () => {
    const rect = trackRef.current?.getBoundingClientRect();
    if (rect) setWidth(rect.width);
    return rect;
  };

  const onPointerDown = (event: PointerEvent<HTMLDivElement>) => {
    if (disabled || confirmedRef.current) return;
    // Only a grab of the knob starts a slide: a stray click at the far end of the track
    // must not confirm a destructive action.
    if (!(event.target as HTMLElement).closest('.k-slide__knob')) return;
    event.currentTarget.setPointerCapture?.(event.pointerId);
    setDragging(true);
    measure();
  };

  const onPointerMove = (event: PointerEvent<HTMLDivElement>) => {
    if (!dragging || disabled) return;
    const rect = trackRef.current?.getBoundingClientRect();
    if (rect) update(slideFraction(event.clientX, rect.left, rect.width));
  };

  const onPointerUp = () => {
    if (!dragging) return;
    setDragging(false);
    if (slideConfirms(fractionRef.current)) confirm();
    else update(0);
  };

  const onPointerCancel = () => {
    if (!dragging) return;
    setDragging(false);
    update(0);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (disabled) return;
    if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      confirm();
    }
  };

  const trackWidth = width || trackRef.current?.getBoundingClientRect().width || 0;
  const done = fraction >= 1;
  return (
    <div
      ref={trackRef}
      className={cx('k-slide', disabled && 'k-slide--disabled', className)}
      role="slider"
      aria-label={label}
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={Math.round(fraction * 100)}
      aria-disabled={disabled || undefined}
      tabIndex={disabled ? -1 : 0}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={onPointerUp}
      onPointerCancel={onPointerCancel}
      onKeyDown={onKeyDown}
    >
      <span className="k-slide__label">{done ? 'Confirmed' : label}</span>
      <span
        className={cx('k-slide__knob', !dragging && 'k-slide__knob--animate')}
        style={{ transform: `translateX(${knobOffset(fraction, trackWidth) + 4}px)` }}
        aria-hidden="true"
      >
        ›
      </span>
    </div>
  );
}
