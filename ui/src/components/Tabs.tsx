import type { ReactNode } from 'react';
import { cx } from './cx';

export interface TabItem<T extends string = string> {
  id: T;
  label: ReactNode;
  icon?: ReactNode;
  disabled?: boolean;
}

export interface TabsProps<T extends string = string> {
  tabs: readonly TabItem<T>[];
  value: T;
  onChange: (id: T) => void;
  ariaLabel?: string;
  className?: string;
}

/** A segmented tab bar on the surface-low background. */
export function Tabs<T extends string = string>({ tabs, value, onChange, ariaLabel, className }: TabsProps<T>) {
  const move = (from: number, delta: number) => {
    const enabled = tabs.filter((t) => !t.disabled);
    if (enabled.length === 0) return;
    const at = enabled.findIndex((t) => t.id === tabs[from].id);
    const next = enabled[(at + delta + enabled.length) % enabled.length];
    onChange(next.id);
    requestAnimationFrame(() => document.getElementById(`k-tab-${String(next.id)}`)?.focus());
  };
  return (
    <div role="tablist" aria-label={ariaLabel} className={cx('k-tabs', className)}>
      {tabs.map((tab, index) => (
        <button
          key={tab.id}
          id={`k-tab-${String(tab.id)}`}
          type="button"
          role="tab"
          aria-selected={tab.id === value}
          tabIndex={tab.id === value ? 0 : -1}
          disabled={tab.disabled}
          className="k-tab"
          onClick={() => onChange(tab.id)}
          onKeyDown={(event) => {
            if (event.key === 'ArrowRight') {
              event.preventDefault();
              move(index, 1);
            } else if (event.key === 'ArrowLeft') {
              event.preventDefault();
              move(index, -1);
            }
          }}
        >
          {tab.icon}
          {tab.label}
        </button>
      ))}
    </div>
  );
}
