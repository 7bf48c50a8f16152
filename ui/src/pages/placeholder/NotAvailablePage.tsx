import { Construction } from 'lucide-react';
import './placeholder.css';

/** Stand-in for a screen that this build does not include yet. */
export function NotAvailablePage({ title }: { title: string }) {
  return (
    <div className="not-available">
      <header className="not-available__header">
        <h1 className="not-available__title">{title}</h1>
      </header>
      <div className="not-available__body">
        <Construction size={28} aria-hidden="true" />
        <p>Not available yet</p>
      </div>
    </div>
  );
}

/** Stand-in for a settings panel that this build does not include yet. */
export function NotAvailablePanel({ title }: { title: string }) {
  return (
    <section className="not-available-panel" aria-label={title}>
      <h2 className="not-available-panel__title">{title}</h2>
      <p>Not available yet</p>
    </section>
  );
}
