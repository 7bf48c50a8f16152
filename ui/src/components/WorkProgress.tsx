import { Spinner } from './Spinner';

/** Long work the user waits for: what it is, and how far it has got when that is known. */
export interface Work {
  label: string;
  /** 0 to 1; null while the step under way cannot say. */
  fraction: number | null;
}

/** The line under a screen's actions while its long work runs. */
export function WorkProgress({ work }: { work: Work }) {
  const percent = work.fraction === null ? null : Math.round(work.fraction * 100);
  return (
    <div className="k-progress" role="status">
      <Spinner size={14} />
      <span>
        {work.label}
        {percent === null ? '' : ` ${percent}%`}
      </span>
      {percent !== null && <progress max={100} value={percent} aria-label={work.label} />}
    </div>
  );
}

/**
 * The work's new state for a progress report: the same object while the shown percentage is
 * unchanged, so a report every few milliseconds does not draw the screen again each time.
 */
export function progressed(work: Work | null, label: string, fraction: number | null): Work {
  const same =
    work !== null &&
    work.label === label &&
    (work.fraction === null
      ? fraction === null
      : fraction !== null && Math.round(work.fraction * 100) === Math.round(fraction * 100));
  return same ? work : { label, fraction };
}
