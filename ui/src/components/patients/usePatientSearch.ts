import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import type { ComboboxOption } from '../Combobox';
import { listPatients, type PatientRecord } from '../../lib/commands/patients';
import { createLatestGate } from '../../lib/latest';
import { patientOptions } from './patientForm';

export interface PatientSearch {
  patients: PatientRecord[];
  options: ComboboxOption[];
  byId: Map<string, PatientRecord>;
  loading: boolean;
  /** Loads the newest patients, or those matching the search; a failure goes to the caller. */
  reload: (search?: string | null) => Promise<PatientRecord[]>;
}

/**
 * The patient list of a screen and its picker options. Loads the newest patients once on mount
 * (a failure leaves the list empty); only the latest reload's answer is kept.
 */
export function usePatientSearch(): PatientSearch {
  const [patients, setPatients] = useState<PatientRecord[]>([]);
  const [loading, setLoading] = useState(false);
  const gate = useRef(createLatestGate()).current;

  const reload = useCallback(
    async (search?: string | null) => {
      const isLatest = gate.begin();
      setLoading(true);
      try {
        const text = search?.trim();
        const list = await listPatients(text ? text : null);
        if (isLatest()) setPatients(list);
        return list;
      } finally {
        if (isLatest()) setLoading(false);
      }
    },
    [gate],
  );

  useEffect(() => {
    reload().catch((err) => console.error('Failed to load patients:', err));
  }, [reload]);

  const options = useMemo(() => patientOptions(patients), [patients]);
  const byId = useMemo(() => new Map(patients.map((p) => [p.id, p])), [patients]);
  return { patients, options, byId, loading, reload };
}
