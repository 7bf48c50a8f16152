import type { ChangeEvent } from 'react';
import { Search } from 'lucide-react';
import { cx } from './cx';
import { TextInput } from './Field';

export interface SearchBandProps {
  /** The input's accessible name ("Search patients"). */
  label: string;
  placeholder: string;
  value: string;
  onChange: (value: string) => void;
  className?: string;
}

/** The search box under a page header, with its magnifier inside the input. */
export function SearchBand({ label, placeholder, value, onChange, className }: SearchBandProps) {
  return (
    <div className={cx('k-search-band', className)}>
      <Search size={16} className="k-search-band__icon" aria-hidden="true" />
      <TextInput
        aria-label={label}
        placeholder={placeholder}
        value={value}
        onChange={(e: ChangeEvent<HTMLInputElement>) => onChange(e.target.value)}
      />
    </div>
  );
}
