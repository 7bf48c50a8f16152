import { EULA_DRAFT_NOTICE, EULA_SECTIONS } from './eulaSections';

/** The agreement as a focusable scrolling region. */
export function EulaText({ className }: { className?: string }) {
  return (
    <div
      className={className ? `eula-text ${className}` : 'eula-text'}
      role="region"
      aria-label="End User Licence Agreement text"
      tabIndex={0}
    >
      <p className="eula-text__draft">{EULA_DRAFT_NOTICE}</p>
      {EULA_SECTIONS.map((section, index) => (
        <section key={section.heading} className="eula-text__section">
          <h3 className="eula-text__heading">
            <span className="eula-text__number">{index + 1}.</span> {section.heading}
          </h3>
          {section.paragraphs.map((paragraph, i) => (
            <p key={i} className="eula-text__paragraph">
              {paragraph}
            </p>
          ))}
        </section>
      ))}
    </div>
  );
}
