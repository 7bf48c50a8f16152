import type { ReactNode } from 'react';
import { X } from 'lucide-react';
import { cx } from '../cx';
import './backup-reminder.css';

export type ReminderTone = 'blue' | 'amber';

export interface ReminderCardProps {
  icon: ReactNode;
  tone: ReminderTone;
  title: string;
  text: string;
  actionLabel: string;
  onAction: () => void;
  onDismiss: () => void;
}

/** A dismissible reminder row with one action. */
export function ReminderCard({ icon, tone, title, text, actionLabel, onAction, onDismiss }: ReminderCardProps) {
  return (
    <div className={cx('reminder-card', `reminder-card--${tone}`)} role="region" aria-label={title}>
      <span className="reminder-card__icon" aria-hidden="true">
        {icon}
      </span>
      <div className="reminder-card__text">
        <p className="reminder-card__title">{title}</p>
        <p className="reminder-card__body">{text}</p>
      </div>
      <button type="button" className="reminder-card__action" onClick={onAction}>
        {actionLabel}
      </button>
      <button type="button" className="reminder-card__dismiss" aria-label={`Dismiss ${title}`} onClick={onDismiss}>
        <X size={16} aria-hidden="true" />
      </button>
    </div>
  );
}
