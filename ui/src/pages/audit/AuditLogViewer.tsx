import { Fragment, useMemo, useState, type FormEvent } from 'react';
import { AlertCircle, ChevronDown, ChevronRight, RefreshCw } from 'lucide-react';
import { Badge } from '../../components/Badge';
import { Button } from '../../components/Button';
import { Combobox } from '../../components/Combobox';
import { TextInput } from '../../components/Field';
import { Spinner } from '../../components/Spinner';
import {
  listAuditEntities,
  listLocalAuditEvents,
  listMirrorAuditEvents,
  type AuditListPage,
  type AuditListRow,
} from '../../lib/commands/reportSync';
import { useDateFilter } from '../../lib/useDateFilter';
import { useLatestAnswer } from '../../lib/useLatestAnswer';
import { formatDateTime } from '../../lib/format';
import { SOURCE_MODULE_LABELS, type SourceModule } from '../reports/reportSources';
import {
  AUDIT_ACTIONS,
  AUDIT_PAGE_SIZE,
  actionBadgeVariant,
  actionText,
  auditPageCount,
  capitalised,
  describeAuditChange,
  formatAuditJson,
} from './auditVocabulary';
import './audit.css';

export interface AuditLogViewerProps {
  /** This computer's own trail, or the trails mirrored from the sources. */
  scope: 'local' | 'mirror';
  /** The module of a module's audit page; without it the mirror scope offers a module filter. */
  fixedModule?: SourceModule;
}

const MODULE_OPTIONS = [
  { id: '', name: 'All modules' },
  ...SOURCE_MODULE_LABELS.map((m) => ({ id: m.id, name: m.label })),
];
const ACTION_OPTIONS = [{ id: '', name: 'All actions' }, ...AUDIT_ACTIONS.map((a) => ({ id: a, name: actionText(a) }))];

function JsonBlock({ title, text }: { title: string; text: string | null }) {
  if (!text) return null;
  return (
    <div className="audit-json">
      <p className="audit-json__title">{title}</p>
      <pre className="audit-json__body">{formatAuditJson(text)}</pre>
    </div>
  );
}

function EventRow({ event, expanded, onToggle }: { event: AuditListRow; expanded: boolean; onToggle: () => void }) {
  const Chevron = expanded ? ChevronDown : ChevronRight;
  return (
    <Fragment>
      <tr className={expanded ? 'audit-row audit-row--open' : 'audit-row'} onClick={onToggle} aria-expanded={expanded}>
        <td className="audit-table__expander">
          <Chevron size={14} aria-hidden="true" />
        </td>
        <td className="audit-table__nowrap">{formatDateTime(event.happenedAt)}</td>
        <td>{capitalised(event.sourceModule)}</td>
        <td>{event.sourceMachine}</td>
        <td>{event.actor || '—'}</td>
        <td>
          <Badge variant={actionBadgeVariant(event.action)} text={actionText(event.action)} />
        </td>
        <td className="audit-table__what">{describeAuditChange(event.action, event.entity)}</td>
        <td>{event.entity}</td>
        <td className="audit-table__record" title={event.recordId}>
          {event.recordId}
        </td>
        <td className="audit-table__reason" title={event.reason ?? undefined}>
          {event.reason || '—'}
        </td>
      </tr>
      {expanded && (
        <tr className="audit-detail">
          <td colSpan={10}>
            <div className="audit-detail__blocks">
              <JsonBlock title="Before" text={event.beforeJson} />
              <JsonBlock title="After" text={event.afterJson} />
            </div>
          </td>
        </tr>
      )}
    </Fragment>
  );
}

/** A filtered, paged list of audit events, from this computer or mirrored from the sources. */
export function AuditLogViewer({ scope, fixedModule }: AuditLogViewerProps) {
  const [chosenModule, setChosenModule] = useState('');
  const [entity, setEntity] = useState('');
  const [action, setAction] = useState('');
  const [searchText, setSearchText] = useState('');
  const [search, setSearch] = useState('');
  const [page, setPage] = useState(1);
  const toFirstPage = () => setPage(1);
  const start = useDateFilter('', toFirstPage);
  const end = useDateFilter('', toFirstPage);
  const startDate = start.date;
  const endDate = end.date;
  const [expanded, setExpanded] = useState<string | null>(null);

  const mirrored = scope === 'mirror';
  const module = fixedModule ?? (chosenModule || null);

  // A failure keeps the entity choices as they were.
  const { value: entities } = useLatestAnswer(() => listAuditEntities(mirrored, module), [mirrored, module], {
    initial: [] as string[],
    keepOnFailure: true,
    onError: () => {},
  });

  const {
    value: result,
    loading,
    error,
    reload,
  } = useLatestAnswer<AuditListPage>(
    () => {
      const args = {
        sourceModule: module,
        entity: entity || null,
        action: action || null,
        search: search || null,
        startDate: startDate || null,
        endDate: endDate || null,
        page,
        limit: AUDIT_PAGE_SIZE,
      };
      return mirrored ? listMirrorAuditEvents(args) : listLocalAuditEvents(args);
    },
    [mirrored, module, entity, action, search, startDate, endDate, page],
    { keepOnFailure: true },
  );

  const entityOptions = useMemo(
    () => [{ id: '', name: 'All entities' }, ...entities.map((e) => ({ id: e, name: e }))],
    [entities],
  );
  const pages = auditPageCount(result?.total ?? 0);
  // A capped count means there are more pages than it shows.
  const capped = result?.totalCapped === true;

  const filter = (set: (value: string) => void) => (value: string) => {
    set(value);
    setPage(1);
  };
  const submitSearch = (event: FormEvent) => {
    event.preventDefault();
    setSearch(searchText);
    setPage(1);
  };

  let body;
  if (loading) {
    body = (
      <div className="audit-viewer__state">
        <Spinner label="Loading audit events" />
      </div>
    );
  } else if (error) {
    body = (
      <div className="audit-viewer__state">
        <div className="audit-viewer__error" role="alert">
          <AlertCircle size={16} aria-hidden="true" />
          <span>{error}</span>
        </div>
      </div>
    );
  } else if (!result || result.events.length === 0) {
    body = <p className="audit-viewer__empty">No audit events match these filters.</p>;
  } else {
    body = (
      <table className="audit-table">
        <thead>
          <tr>
            <th aria-label="Details" />
            <th>Time</th>
            <th>Module</th>
            <th>Machine</th>
            <th>Actor</th>
            <th>Action</th>
            <th>What Changed</th>
            <th>Entity</th>
            <th>Record</th>
            <th>Reason</th>
          </tr>
        </thead>
        <tbody>
          {result.events.map((event) => (
            <EventRow
              key={event.id}
              event={event}
              expanded={expanded === event.id}
              onToggle={() => setExpanded((open) => (open === event.id ? null : event.id))}
            />
          ))}
        </tbody>
      </table>
    );
  }

  return (
    <div className="audit-viewer">
      <div className="audit-viewer__toolbar">
        {mirrored && !fixedModule && (
          <Combobox
            size="sm"
            className="audit-viewer__choice"
            options={MODULE_OPTIONS}
            value={chosenModule}
            onChange={filter(setChosenModule)}
            placeholder="All modules"
            ariaLabel="Module"
          />
        )}
        <Combobox
          size="sm"
          className="audit-viewer__choice"
          options={entityOptions}
          value={entity}
          onChange={filter(setEntity)}
          placeholder="All entities"
          ariaLabel="Entity"
        />
        <Combobox
          size="sm"
          className="audit-viewer__choice"
          options={ACTION_OPTIONS}
          value={action}
          onChange={filter(setAction)}
          placeholder="All actions"
          ariaLabel="Action"
        />
        <div className="audit-viewer__dates">
          <TextInput type="date" aria-label="Start date" {...start.field} />
          <span>to</span>
          <TextInput type="date" aria-label="End date" {...end.field} />
        </div>
        <form className="audit-viewer__search" onSubmit={submitSearch} role="search">
          <TextInput
            placeholder="Search record, actor, reason…"
            aria-label="Search"
            value={searchText}
            onChange={(e) => setSearchText(e.target.value)}
          />
          <Button type="submit" size="sm" variant="secondary">
            Search
          </Button>
        </form>
        <div className="audit-viewer__end">
          {result && (
            <span className="audit-viewer__total">
              {capped ? `More than ${result.total} events` : `${result.total} events`}
            </span>
          )}
          <Button size="sm" variant="secondary" onClick={reload}>
            <RefreshCw size={14} aria-hidden="true" />
            Refresh
          </Button>
        </div>
      </div>
      {result?.searchIndexPercent !== undefined && (
        <p className="audit-viewer__note" role="status">
          The search index of older events is being built ({result.searchIndexPercent}% done); until it is finished a
          search may take longer.
        </p>
      )}
      <div className="audit-viewer__body print-page-body">{body}</div>
      <div className="audit-viewer__footer">
        <span>
          Page {page} of {capped ? `more than ${pages}` : pages}
        </span>
        <div className="audit-viewer__pager print-hidden">
          <Button size="sm" variant="secondary" disabled={page <= 1} onClick={() => setPage((p) => p - 1)}>
            Previous
          </Button>
          <Button
            size="sm"
            variant="secondary"
            disabled={page >= pages && !capped}
            onClick={() => setPage((p) => p + 1)}
          >
            Next
          </Button>
        </div>
      </div>
    </div>
  );
}
