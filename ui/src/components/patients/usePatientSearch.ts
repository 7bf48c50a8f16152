import { useCallback, useMemo, useRef, useState } from 'react';
import { getPatient, listPatients, type PatientRecord } from '../../lib/commands/patients';
import type { KeySource } from '../../lib/useKeyQueue';
import { useTypedSearch, type ListAnswer } from '../../lib/useTypedSearch';

/** How long typing rests before the register is asked: a name typed quickly asks once. */
export const PATIENT_SEARCH_PAUSE_MS = 150;
/** The patients a screen keeps by id (those chosen, registered or read by id), newest kept. */
const KEPT_PATIENTS = 50;

export interface PatientSearch {
  /** What is typed in the picker's open list; null otherwise. */
  query: string | null;
  /** The picker tells the search what is typed (null when its list closes). */
  setQuery: (query: string | null) => void;
  /**
   * The patients found for the query, newest first (at most the register's answer, 250). Until
   * the answer to the latest query comes, those of the answer before that match it too.
   */
  found: readonly PatientRecord[];
  /** The answer to the query typed is still to come. */
  searching: boolean;
  /** The search of the query typed failed (its text): no patient is its answer. */
  failure: string | null;
  /** The register's answer to each text a key of the picker was pressed on (`scopeKey('', text)`). */
  source: KeySource<ListAnswer<PatientRecord>>;
  /** The patients this screen has chosen, registered or read by id. */
  byId: ReadonlyMap<string, PatientRecord>;
  /** Keeps a patient by id (one chosen or registered), so its label and details stay at hand. */
  remember: (patient: PatientRecord) => void;
  /** Reads a patient chosen elsewhere (a draft, a hand-off) by id, once, unless it is kept. */
  resolve: (patientId: string) => void;
}

/**
 * The search behind one patient picker: the whole register, asked as the user types (after a
 * short pause, only the latest answer shown; a key waits for the answer to the text it was
 * pressed on), and the patients the screen has in hand. Nothing is asked until the picker's list
 * opens or a key asks. One search per picker.
 */
export function usePatientSearch(): PatientSearch {
  const [query, setQuery] = useState<string | null>(null);
  const text = query?.trim() ?? '';

  const typed = useTypedSearch(query, (asked) => listPatients(asked ? asked : null), {
    pauseMs: PATIENT_SEARCH_PAUSE_MS,
    onError: (message) => console.error(`Failed to load patients: ${message}`),
  });

  const found = useMemo(
    () => (typed.answered === text ? typed.rows : typed.rows.filter((p) => patientMatches(p, text))),
    [typed.rows, typed.answered, text],
  );

  const [byId, setById] = useState<ReadonlyMap<string, PatientRecord>>(() => new Map());
  // The same map, for the checks made between renders.
  const kept = useRef(byId);
  const remember = useCallback((patient: PatientRecord) => {
    const next = new Map(kept.current);
    next.delete(patient.id);
    next.set(patient.id, patient);
    for (const id of next.keys()) {
      if (next.size <= KEPT_PATIENTS) break;
      next.delete(id);
    }
    kept.current = next;
    setById(next);
  }, []);

  const asked = useRef(new Set<string>());
  const resolve = useCallback(
    (patientId: string) => {
      if (kept.current.has(patientId) || asked.current.has(patientId)) return;
      asked.current.add(patientId);
      getPatient(patientId).then(
        (patient) => {
          // A patient chosen from a list meanwhile is as fresh.
          if (!kept.current.has(patient.id)) remember(patient);
        },
        (err: unknown) => {
          asked.current.delete(patientId);
          console.error('Failed to load the patient:', err);
        },
      );
    },
    [remember],
  );

  return {
    query,
    setQuery,
    found,
    searching: typed.searching,
    failure: typed.failure,
    source: typed.source,
    byId,
    remember,
    resolve,
  };
}

/**
 * Whether a patient of an earlier answer matches the text typed since, as the register's search
 * matches one (name, legal name, MRN, phone or health ID holding the text, letter case aside).
 */
export function patientMatches(p: PatientRecord, text: string): boolean {
  const q = text.trim().toLowerCase();
  if (!q) return true;
  return [p.name, p.legalName, p.mrn, p.phone, p.abhaId].some((field) => field?.toLowerCase().includes(q));
}
