import { useCallback, useEffect, useId, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { createPortal } from 'react-dom';
import { ChevronDown, Plus } from 'lucide-react';
import {
  createRowLabel,
  filterComboboxOptions,
  moveHighlight,
  offersCreateRow,
  placeComboboxList,
  typedQueryStart,
  type ComboboxListPlacement,
  type ComboboxOption,
} from '../lib/combobox';
import { cx } from './cx';
import { LAYER_EVENT_GUARDS } from './layerEvents';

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
   * The host finds the options itself: it is told the query as typed while the list is open
   * (null once it closes) and passes the options that match, shown as given (at most
   * `maxResults`); the selected one is among them at least while the list is closed.
   */
  onSearch?: (query: string | null) => void;
  /** The host's options are not yet those of the query typed: Enter and Tab wait for them. */
  searching?: boolean;
  /**
   * The host could not find the options of the query typed (its failure, as text): the list says
   * so, and no key chooses or creates from it.
   */
  searchError?: string | null;
  /**
   * A key chose nobody for a text typed (Tab on a text that matches nothing, or whose search
   * failed): the host drops its choice, since the text no longer names it.
   */
  onClear?: () => void;
  /** A line under the rows, no choice, when more options match than `maxResults` shows. */
  moreMatches?: string;
  id?: string;
  ariaLabel?: string;
  className?: string;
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
  onSearch,
  searching = false,
  searchError = null,
  onClear,
  moreMatches,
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
  const [highlight, setHighlight] = useState(0);
  const [position, setPosition] = useState<ComboboxListPlacement | null>(null);

  const hostFinds = Boolean(onSearch);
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
    () => (searchError ? [] : filterComboboxOptions(options, hostFinds ? '' : query)),
    [options, query, hostFinds, searchError],
  );
  const rows = useMemo(() => filterComboboxOptions(matches, '', maxResults), [matches, maxResults]);
  const showMore = Boolean(moreMatches) && matches.length > rows.length;
  const showCreate = !searchError && offersCreateRow(options, query, Boolean(onCreate), createWhenEmpty);

  // Tab pressed before the host has found the options of the text typed: the focus moves on at
  // once, the text is still searched, and the choice is made from its answer.
  const [tabPending, setTabPending] = useState<string | null>(null);

  // The host that finds the options hears each query before the next key can act on the rows.
  const search = useRef(onSearch);
  useLayoutEffect(() => {
    search.current = onSearch;
  });
  useLayoutEffect(() => {
    search.current?.(open ? query : tabPending);
  }, [open, query, tabPending]);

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

  const openList = (startQuery = '') => {
    if (disabled || open) return;
    // Opened again before a Tab's answer came: what is typed now is what counts.
    setTabPending(null);
    setQuery(startQuery);
    setHighlight(0);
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
      close();
    };
    document.addEventListener('mousedown', onDown);
    return () => {
      window.removeEventListener('resize', onMove);
      window.removeEventListener('scroll', onMove, true);
      document.removeEventListener('mousedown', onDown);
    };
  }, [open, place, close]);

  // Keep the highlighted row in view.
  useEffect(() => {
    if (!open) return;
    const row = listRef.current?.querySelector<HTMLElement>(`[data-index="${highlight}"]`);
    row?.scrollIntoView?.({ block: 'nearest' });
  }, [open, highlight]);

  const choose = (option: ComboboxOption) => {
    onChange(option.id);
    close(true);
  };

  const create = () => {
    if (!onCreate) return;
    const q = query.trim();
    close(true);
    onCreate(q);
  };

  const enter = () => {
    if (searchError) return;
    if (rows.length > 0) choose(rows[Math.min(highlight, rows.length - 1)]);
    else if (showCreate) create();
  };

  // Enter pressed while the host is still finding the options of the query typed acts on them
  // once they are there (the query it was pressed on; a key typed since drops it).
  const enterWhenFound = useRef<string | null>(null);
  useLayoutEffect(() => {
    const pressedOn = enterWhenFound.current;
    if (pressedOn === null || searching) return;
    enterWhenFound.current = null;
    if (open && pressedOn === query) enter();
  });

  // A Tab's answer: its top match, or nobody when nothing matches or the search failed.
  useLayoutEffect(() => {
    if (tabPending === null || searching) return;
    setTabPending(null);
    if (rows.length > 0) onChange(rows[0].id);
    else onClear?.();
  });

  const onFieldKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (open || disabled || event.nativeEvent.isComposing) return;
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
    switch (event.key) {
      case 'ArrowDown':
        event.preventDefault();
        setHighlight((h) => moveHighlight(h, 1, rows.length));
        break;
      case 'ArrowUp':
        event.preventDefault();
        setHighlight((h) => moveHighlight(h, -1, rows.length));
        break;
      case 'Enter':
        event.preventDefault();
        if (searching) enterWhenFound.current = query;
        else enter();
        break;
      case 'Tab': {
        const typed = query.trim() !== '';
        if (hostFinds && searching && typed) {
          // The rows shown are not yet those of the text typed; the earlier choice does not
          // stand for it either, so nothing is chosen until the answer comes.
          setTabPending(query);
          onClear?.();
        } else if (rows.length > 0) {
          onChange(rows[Math.min(highlight, rows.length - 1)].id);
        } else if (typed) {
          onClear?.();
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
        close(true);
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
        aria-busy={tabPending !== null || undefined}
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
            placeholder={selected?.name ?? placeholder}
            aria-autocomplete="list"
            aria-controls={listId}
            aria-activedescendant={rows.length ? `${listId}-${Math.min(highlight, rows.length - 1)}` : undefined}
            autoComplete="off"
            spellCheck={false}
            onChange={(event) => {
              setQuery(event.target.value);
              setHighlight(0);
            }}
            onKeyDown={onInputKeyDown}
          />
        ) : (
          <span className={cx('k-combo__value', (tabPending !== null || !selected) && 'k-combo__placeholder')}>
            {tabPending ?? (selected ? selected.name : placeholder)}
          </span>
        )}
        <ChevronDown size={16} className="k-combo__chevron" aria-hidden="true" />
      </div>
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
            {searchError ? (
              <div className="k-combo-list__empty k-combo-list__failed" role="alert">
                {searchError}
              </div>
            ) : rows.length === 0 ? (
              <div className="k-combo-list__empty">{showCreate ? 'Create a new item type below' : 'No matches'}</div>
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
                    index === highlight && 'k-combo-list__row--active',
                    option.id === value && 'k-combo-list__row--selected',
                  )}
                  onMouseEnter={() => setHighlight(index)}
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
                  if (!creating) create();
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
