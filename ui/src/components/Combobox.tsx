import { useCallback, useEffect, useId, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { createPortal } from 'react-dom';
import { ChevronDown, Plus } from 'lucide-react';
import {
  createRowLabel,
  filterComboboxOptions,
  offersCreateRow,
  placeComboboxList,
  typedQueryStart,
  type ComboboxListPlacement,
  type ComboboxOption,
} from '../lib/combobox';
import { mapSource, type KeyAt, type KeySource } from '../lib/useKeyQueue';
import { NOTHING_CHOSEN, composing, nothingTaken, useTypedList, type ListKey } from '../lib/useTypedList';
import type { ListAnswer } from '../lib/useTypedSearch';
import { cx } from './cx';
import { LAYER_EVENT_GUARDS } from './layerEvents';
import { Spinner } from './Spinner';

export type { ComboboxOption } from '../lib/combobox';

export interface ComboboxProps {
  options: readonly ComboboxOption[];
  value: string | null | undefined;
  onChange: (id: string) => void;
  placeholder?: string;
  warning?: boolean;
  error?: boolean;
  disabled?: boolean;
  createLabel?: string;
  onCreate?: (query: string) => void;
  createWhenEmpty?: boolean;
  maxResults?: number;
  creating?: boolean;
  size?: 'sm' | 'md';
  /** The most characters the search may hold, when a typed text can be taken as the value. */
  maxLength?: number;
  /**
   * The create row only takes the text typed (no dialog behind it): Tab on a text that no row
   * matches takes it too, as Enter does.
   */
  createTakesText?: boolean;
  /**
   * The host finds the options itself, asking as the user types: it is told the query typed
   * while the list is open (null otherwise) and passes the options found, shown as given (at most
   * `maxResults`); the selected one is among them at least while the list is closed. A key that
   * takes a row takes it from the host's options for the query it was pressed on, waiting for
   * them when they are still to come.
   */
  search?: ComboboxSearch;
  /**
   * A key chose nobody for a text typed (Enter or Tab on a text that matches nothing, or whose
   * search failed): the host drops its choice, since the text no longer names it.
   */
  onClear?: () => void;
  /** A line under the rows, no choice, when more options match than `maxResults` shows. */
  moreMatches?: string;
  /**
   * The options are still being read (a list loaded once, such as the doctors): the keys that
   * take a row wait for them, in the same queue as a search's, and act on the text typed.
   */
  loading?: boolean;
  /** Said under the field when a click drops a key waiting for the list's answer. */
  droppedNote?: string;
  /**
   * Told whether a key of the list waits for its answer: a field its row brings (a chosen
   * patient's MRN) is drawn already, so the keys after it meet the same fields either way.
   */
  onWaiting?: (waiting: boolean) => void;
  /** What the field says first when a key that waited takes nothing ("Nobody chosen"). */
  nothingLead?: string;
  /** The open list's line when no row matches and no create row is offered. */
  noMatches?: string;
  /** The search field's placeholder while the list is open (default: the chosen name, else `placeholder`). */
  searchPlaceholder?: string;
  id?: string;
  ariaLabel?: string;
  className?: string;
}

/** The search of a host that finds a Combobox's options as the user types (`useTypedSearch`). */
export interface ComboboxSearch {
  setQuery: (query: string | null) => void;
  /** The host's options are not yet those of the query typed. */
  searching: boolean;
  /** The host could not find the options of the query typed (its failure, as text). */
  failure: string | null;
  /** The host's options for the query a key was pressed on (as typed), once they have come. */
  source: KeySource<ListAnswer<ComboboxOption>>;
}

/** A searchable single choice with an optional "Add …" row. */
export function Combobox({
  options,
  value,
  onChange,
  placeholder = 'Select…',
  warning = false,
  error = false,
  disabled = false,
  createLabel = 'Add',
  onCreate,
  createWhenEmpty = false,
  maxResults,
  creating = false,
  size = 'md',
  maxLength,
  createTakesText = false,
  search,
  onClear,
  moreMatches,
  loading = false,
  droppedNote = NOTHING_CHOSEN,
  onWaiting,
  nothingLead,
  noMatches = 'No matches',
  searchPlaceholder,
  id,
  ariaLabel,
  className,
}: ComboboxProps) {
  const listId = useId();
  const fieldRef = useRef<HTMLDivElement>(null);
  const inputRef = useRef<HTMLInputElement>(null);
  const listRef = useRef<HTMLDivElement>(null);
  const [open, setOpen] = useState(false);
  const [query, setQuery] = useState('');
  const [position, setPosition] = useState<ComboboxListPlacement | null>(null);
  // The text a key was pressed on: shown in the closed field while the key waits for its answer;
  // once a key has taken nothing, the text kept, which opening the list again starts from.
  const [held, setHeld] = useState<string | null>(null);
  // The text typed: in the open list, else the one a waiting key was pressed on.
  const typedNow = open ? query : (held ?? '');

  const hostFinds = Boolean(search);
  const searchError = search?.failure ?? null;
  // A host that finds the options leaves the chosen one out of a query's that do not match it:
  // its name stays the one last given for that id.
  const named = useRef<ComboboxOption | null>(null);
  const selected = useMemo(() => {
    const found = options.find((o) => o.id === value);
    if (found) return found;
    return hostFinds && named.current?.id === value ? named.current : null;
  }, [options, value, hostFinds]);
  useLayoutEffect(() => {
    if (selected) named.current = selected;
  }, [selected]);
  const matches = useMemo(
    () => (searchError ? [] : filterComboboxOptions(options, hostFinds ? '' : typedNow)),
    [options, typedNow, hostFinds, searchError],
  );
  const rows = useMemo(() => filterComboboxOptions(matches, '', maxResults), [matches, maxResults]);
  const showMore = Boolean(moreMatches) && matches.length > rows.length;
  const showCreate = !searchError && offersCreateRow(options, typedNow, Boolean(onCreate), createWhenEmpty);

  // The host that finds the options hears the query typed while the list is open.
  const hostSearch = useRef(search);
  useLayoutEffect(() => {
    hostSearch.current = search;
  });
  useLayoutEffect(() => {
    hostSearch.current?.setQuery(open ? query : null);
  }, [open, query]);

  // What a key reads when it acts: the latest render's options and callbacks.
  const latest = useRef({ options, loading, maxResults, value, onChange, onCreate, onClear, createWhenEmpty });
  latest.current = { options, loading, maxResults, value, onChange, onCreate, onClear, createWhenEmpty };

  // Where a key finds the rows of the text it was pressed on: the host's answer to it, or this
  // list's own options once they are read.
  const hostSource = search?.source;
  const source = useMemo<KeySource<ListAnswer<ComboboxOption>>>(
    () =>
      hostSource
        ? mapSource(hostSource, (found) => ({
            ...found,
            rows: filterComboboxOptions(found.rows, '', latest.current.maxResults),
          }))
        : {
            answerFor: (text) => {
              const now = latest.current;
              if (now.loading) return null;
              return { rows: filterComboboxOptions(now.options, text, now.maxResults), failure: null, text };
            },
          },
    [hostSource],
  );
  // The create row, as offered for the text a key was pressed on.
  const createFor = (answer: ListAnswer<ComboboxOption>) => {
    const now = latest.current;
    if (answer.failure) return false;
    return offersCreateRow(
      hostFinds ? answer.rows : now.options,
      answer.text,
      Boolean(now.onCreate),
      now.createWhenEmpty,
    );
  };

  const list = useTypedList<ComboboxOption>({
    source,
    scope: typedNow,
    // Until the arrows or typing move it, the chosen row is highlighted where it is listed.
    start: (now) =>
      Math.max(
        0,
        now.findIndex((r) => r.id === latest.current.value),
      ),
    // A text typed starts from its first row; opened with nothing typed, from the chosen one.
    initialHighlight: (text) => (text.trim() ? 0 : null),
    within: () => [fieldRef.current, listRef.current],
    droppedNote,
    nothingLead,
  });
  const { setHighlight, note, setNote } = list;
  const active = list.activeIndex(rows);
  const waiting = list.pending;
  const waitingHeard = useRef(onWaiting);
  waitingHeard.current = onWaiting;
  useLayoutEffect(() => waitingHeard.current?.(waiting), [waiting]);
  // The closed field shows the text a key waits on, or the one a key took nothing for.
  const typedShown = held !== null && (waiting || note !== null);

  // Below the field, or above it when the window has no room below (a field near the bottom).
  // Before the list is drawn its height is taken as the most it can be.
  const place = useCallback(() => {
    const rect = fieldRef.current?.getBoundingClientRect();
    if (!rect) return;
    const list = listRef.current;
    const next = placeComboboxList(rect, window.innerHeight, list ? list.scrollHeight : undefined);
    setPosition((prev) =>
      prev &&
      prev.left === next.left &&
      prev.width === next.width &&
      prev.top === next.top &&
      prev.bottom === next.bottom &&
      prev.maxHeight === next.maxHeight
        ? prev
        : next,
    );
  }, []);

  // The focus goes back to the field at once, before the input it was in goes away: a dialog
  // that the choice opens (the create row's) then takes it from there, and gives it back to the
  // field when it closes.
  const close = useCallback((refocus = false) => {
    if (refocus) fieldRef.current?.focus();
    setOpen(false);
    setQuery('');
  }, []);

  // Closed without a choice (Escape, a click elsewhere): the text typed stays the field's, so what
  // it says of that text (a key that took nothing for it) stays under it.
  const queryNow = useRef(query);
  queryNow.current = query;
  const leave = useCallback(
    (refocus = false) => {
      const typed = queryNow.current;
      close(refocus);
      if (typed.trim()) setHeld(typed);
    },
    [close],
  );

  // The text the highlight was last moved on in the open list (an arrow, or the pointer over a
  // row): a move is a choice even before the rows an arrow moves over have come.
  const movedOn = useRef<string | null>(null);

  const openList = (startQuery = '') => {
    if (disabled || open) return;
    movedOn.current = null;
    // The text a key took nothing for is typed on from; one a key still waits on is not (the key
    // acts on it all the same, as it would have before the list was opened again).
    const typed = startQuery || (held !== null && !waiting && note !== null ? held : '');
    setHeld(null);
    setQuery(typed);
    // Opened again, the list starts from the first highlight of the text, whatever it was left at.
    setHighlight(typed.trim() ? 0 : null, typed);
    place();
    setOpen(true);
  };

  // The caret goes after the query a typed key opened the list with, so typing goes on from it.
  useLayoutEffect(() => {
    const input = inputRef.current;
    if (!open || !input) return;
    input.focus();
    const end = input.value.length;
    input.setSelectionRange(end, end);
  }, [open]);

  // Once drawn, and whenever its rows change, the list is placed again for its real height.
  useLayoutEffect(() => {
    if (open) place();
  }, [open, place, rows.length, showCreate]);

  // Keep the list attached to the field while the page scrolls or resizes.
  useEffect(() => {
    if (!open) return;
    const onMove = () => place();
    window.addEventListener('resize', onMove);
    window.addEventListener('scroll', onMove, true);
    const onDown = (event: MouseEvent) => {
      const target = event.target as Node;
      if (fieldRef.current?.contains(target) || listRef.current?.contains(target)) return;
      leave();
    };
    document.addEventListener('mousedown', onDown);
    return () => {
      window.removeEventListener('resize', onMove);
      window.removeEventListener('scroll', onMove, true);
      document.removeEventListener('mousedown', onDown);
    };
  }, [open, place, leave]);

  // Keep the highlighted row in view.
  useEffect(() => {
    if (!open) return;
    const row = listRef.current?.querySelector<HTMLElement>(`[data-index="${active}"]`);
    row?.scrollIntoView?.({ block: 'nearest' });
  }, [open, active]);

  // A row taken by a click, or by a key at once, closes the list and gives the focus back to the
  // field; one taken by a key that waited closed it already, and leaves the focus alone.
  const choose = (option: ComboboxOption, at: KeyAt = { late: false, waited: false }) => {
    setNote(null);
    setHeld(null);
    latest.current.onChange(option.id);
    if (!at.waited) close(true);
  };

  // The create row. Late (the focus has moved on since the key), one that opens a dialog is not
  // opened under the person's hands: nothing is chosen, and the field says so and why. One that
  // only takes the text does.
  const create = (typed: string, at: KeyAt = { late: false, waited: false }): boolean => {
    const { onCreate: made, onClear: drop } = latest.current;
    if (!made) return false;
    // A text typed into a host's search no longer names the choice made before, whatever the
    // create row then does (a dialog cancelled leaves nobody chosen).
    if (hostFinds && typed.trim()) drop?.();
    if (at.late && !createTakesText) {
      setNote(`${nothingTaken('noRow', typed, nothingLead)} Open the list to choose "${createLabel}".`);
      return true;
    }
    setHeld(null);
    if (!at.waited) close(true);
    made(typed.trim());
    return true;
  };

  // Enter on the answer to the text typed: the highlighted row, else the create row, else
  // nobody for a text typed. A failed search takes nothing; its list says why.
  const enter: ListKey<ComboboxOption> = (row, answer, at) => {
    if (answer.failure) return false;
    if (row) {
      choose(row, at);
      return true;
    }
    if (createFor(answer)) return create(answer.text, at);
    if (answer.text.trim()) latest.current.onClear?.();
    // Nothing typed and nothing to list: there was nothing to take.
    else setHeld(null);
    return !answer.text.trim();
  };

  // Tab on the answer to the text typed: the highlighted row, or the typed text where the create
  // row only takes it, else nobody; a failed search says why beside the field as well.
  const tab: ListKey<ComboboxOption> = (row, answer, at) => {
    const typed = answer.text.trim();
    const now = latest.current;
    if (answer.failure) {
      if (typed) {
        now.onClear?.();
        if (!at.waited) setNote(answer.failure);
      }
      return false;
    }
    if (row) {
      setHeld(null);
      setNote(null);
      now.onChange(row.id);
      return true;
    }
    if (typed && createTakesText && now.onCreate) {
      setHeld(null);
      now.onCreate(typed);
      return true;
    }
    // Nobody for the text typed: it stays in the field, with why under it.
    if (typed) now.onClear?.();
    else setHeld(null);
    return !typed;
  };

  const onFieldKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (open || disabled || composing(event)) return;
    if (event.key === 'Escape' && waiting) {
      // The keys waiting take nothing, and the field says so.
      event.preventDefault();
      event.stopPropagation();
      list.drop();
      return;
    }
    if (event.key === 'Enter' || event.key === ' ' || event.key === 'ArrowDown') {
      event.preventDefault();
      openList();
      return;
    }
    // Typing on the closed field opens the list already filtered by what was typed.
    const typed = typedQueryStart(event);
    if (typed !== null) {
      event.preventDefault();
      openList(typed);
    }
  };

  const onInputKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (composing(event)) return;
    const typed = query.trim();
    // Opening a list is no choice: with nothing typed and the highlight not moved, Enter and Tab
    // leave the value, at once, whenever the rows come.
    const noChoice = !typed && movedOn.current !== query;
    switch (event.key) {
      case 'ArrowDown':
      case 'ArrowUp':
        movedOn.current = query;
        list.keyDown(event, {});
        break;
      case 'Enter':
        event.preventDefault();
        if (noChoice && selected) {
          close(true);
          break;
        }
        // Once a text is typed the choice made before no longer stands for it: nobody is chosen
        // until the answer to the text chooses.
        if (typed && hostFinds) onClear?.();
        // Before its answer, Enter closes the list at once, as it does on a row: the keys typed
        // next meet the closed field, and the row is taken when the answer comes.
        if (list.waits()) {
          setHeld(query);
          close(true);
        }
        list.press(enter);
        break;
      case 'Tab': {
        if (!noChoice) {
          // Until its answer comes, or when it takes nothing, the text stays in the field, and
          // the choice made before does not stand for it: nothing is chosen until a row is.
          if (typed) setHeld(query);
          if (typed) onClear?.();
          list.press(tab, { movedOn: true });
        }
        // The input goes away when the list closes; hand the focus back to the field first so
        // the browser's own Tab moves on from here instead of restarting at the top of the page.
        fieldRef.current?.focus();
        setOpen(false);
        setQuery('');
        break;
      }
      case 'Escape':
        event.preventDefault();
        event.stopPropagation();
        list.drop();
        leave(true);
        break;
      default:
        break;
    }
  };

  return (
    <>
      <div
        ref={fieldRef}
        id={id}
        role="combobox"
        aria-expanded={open}
        aria-controls={open ? listId : undefined}
        aria-haspopup="listbox"
        aria-label={ariaLabel}
        aria-disabled={disabled || undefined}
        aria-invalid={error || undefined}
        aria-busy={waiting || undefined}
        tabIndex={disabled || open ? -1 : 0}
        className={cx(
          'k-combo',
          size === 'sm' && 'k-combo--sm',
          open && 'k-combo--open',
          error ? 'k-combo--error' : warning ? 'k-combo--warning' : null,
          disabled && 'k-combo--disabled',
          className,
        )}
        onClick={() => openList()}
        onKeyDown={onFieldKeyDown}
      >
        {open ? (
          <input
            ref={inputRef}
            className="k-combo__input"
            value={query}
            maxLength={maxLength}
            placeholder={searchPlaceholder ?? selected?.name ?? placeholder}
            aria-autocomplete="list"
            aria-controls={listId}
            aria-activedescendant={active >= 0 ? `${listId}-${active}` : undefined}
            autoComplete="off"
            spellCheck={false}
            onChange={(event) => {
              setQuery(event.target.value);
              setNote(null);
            }}
            onKeyDown={onInputKeyDown}
          />
        ) : (
          <span className={cx('k-combo__value', (typedShown || !selected) && 'k-combo__placeholder')}>
            {typedShown ? held : selected ? selected.name : placeholder}
          </span>
        )}
        {waiting ? (
          <Spinner size={16} className="k-combo__chevron" />
        ) : (
          <ChevronDown size={16} className="k-combo__chevron" aria-hidden="true" />
        )}
      </div>
      {note && !open && (
        <p className="k-combo__failure" role="alert">
          {note}
        </p>
      )}
      {open &&
        position &&
        createPortal(
          <div
            ref={listRef}
            id={listId}
            role="listbox"
            className={cx('k-combo-list', position.above && 'k-combo-list--above')}
            {...LAYER_EVENT_GUARDS}
            style={{
              left: position.left,
              top: position.top,
              bottom: position.bottom,
              width: position.width,
              maxHeight: position.maxHeight,
            }}
          >
            {note && note !== searchError && (
              <div className="k-combo-list__empty k-combo-list__failed" role="alert">
                {note}
              </div>
            )}
            {searchError ? (
              <div className="k-combo-list__empty k-combo-list__failed" role="alert">
                {searchError}
              </div>
            ) : rows.length === 0 ? (
              <div className="k-combo-list__empty">
                {/* Nothing is known to match until the host's answer to the text typed comes. */}
                {search?.searching || loading ? 'Searching…' : showCreate ? 'Create a new item type below' : noMatches}
              </div>
            ) : (
              rows.map((option, index) => (
                <div
                  key={option.id}
                  id={`${listId}-${index}`}
                  data-index={index}
                  role="option"
                  aria-selected={option.id === value}
                  className={cx(
                    'k-combo-list__row',
                    index === active && 'k-combo-list__row--active',
                    option.id === value && 'k-combo-list__row--selected',
                  )}
                  onMouseEnter={() => {
                    movedOn.current = query;
                    setHighlight(index);
                  }}
                  onMouseDown={(event) => {
                    event.preventDefault();
                    choose(option);
                  }}
                >
                  {option.name}
                </div>
              ))
            )}
            {showMore && (
              <div className="k-combo-list__more" onMouseDown={(event) => event.preventDefault()}>
                {moreMatches}
              </div>
            )}
            {showCreate && (
              <div
                className="k-combo-list__create"
                role="option"
                aria-selected={false}
                onMouseDown={(event) => {
                  event.preventDefault();
                  if (!creating) create(query);
                }}
              >
                <Plus size={14} aria-hidden="true" />
                {createRowLabel(query, createLabel, creating)}
              </div>
            )}
          </div>,
          document.body,
        )}
    </>
  );
}
