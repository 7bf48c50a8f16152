import { Loader2 } from 'lucide-react';
import { cx } from './cx';

export function Spinner({ size = 18, className, label }: { size?: number; className?: string; label?: string }) {
  return (
    <Loader2
      size={size}
      className={cx('k-spin', className)}
      aria-hidden={label ? undefined : true}
      aria-label={label}
      role={label ? 'status' : undefined}
    />
  );
}
