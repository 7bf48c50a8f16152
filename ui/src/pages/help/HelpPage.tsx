import { useMemo, useState } from 'react';
import { ChevronRight, Search } from 'lucide-react';
import { useSessionStore } from '../../stores/session';
import { groupHelpTopics, helpSubtitle, visibleHelpTopics } from './helpTopics';
import './help.css';

/** `/help`: step-by-step answers for the signed-in module, with a search. */
export function HelpPage() {
  const module = useSessionStore((s) => s.user?.username ?? null);
  const [query, setQuery] = useState('');
  const groups = useMemo(() => groupHelpTopics(visibleHelpTopics(module, query)), [module, query]);

  return (
    <div className="help-page">
      <div className="help-page__column">
        <h1 className="help-page__title">Help</h1>
        <p className="help-page__subtitle">{helpSubtitle(module)}</p>

        <div className="help-search">
          <Search size={16} className="help-search__icon" aria-hidden="true" />
          <input
            type="search"
            className="help-search__input"
            aria-label="Search help topics"
            placeholder={'Search help topics… (e.g. "payment", "GRN", "backup")'}
            value={query}
            onChange={(event) => setQuery(event.target.value)}
          />
        </div>

        {groups.length === 0 ? (
          <p className="help-empty">No help topics match &quot;{query}&quot; in this module.</p>
        ) : (
          groups.map((group) => (
            <section key={group.category} className="help-group" aria-label={group.category}>
              <h2 className="help-group__label">{group.category}</h2>
              <div className="help-group__topics">
                {group.topics.map((topic) => (
                  <details key={topic.question} className="help-topic">
                    <summary className="help-topic__summary">
                      <span>{topic.question}</span>
                      <ChevronRight size={16} className="help-topic__chevron" aria-hidden="true" />
                    </summary>
                    <ol className="help-topic__steps">
                      {topic.steps.map((step) => (
                        <li key={step}>{step}</li>
                      ))}
                    </ol>
                  </details>
                ))}
              </div>
            </section>
          ))
        )}
      </div>
    </div>
  );
}
