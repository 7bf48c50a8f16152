import { useEffect, useMemo, useState } from 'react';
import type { ComboboxOption } from '../Combobox';
import { listDoctors, type DoctorListItem } from '../../lib/commands/doctors';
import { doctorNameOptions, specialityByDoctorName } from './doctorOptions';

export interface DoctorDirectory {
  doctors: DoctorListItem[];
  options: ComboboxOption[];
  specialityByName: Map<string, string>;
  /** True once the list has answered (or failed). */
  loaded: boolean;
}

/**
 * The doctor directory of a screen, loaded once when it opens. A failure leaves it empty and
 * shows nothing: a picker never blocks its screen.
 */
export function useDoctorDirectory(): DoctorDirectory {
  const [doctors, setDoctors] = useState<DoctorListItem[]>([]);
  const [loaded, setLoaded] = useState(false);
  useEffect(() => {
    let live = true;
    listDoctors({ organizationId: null, facilityId: null, search: null })
      .then((list) => {
        if (live) setDoctors(list);
      })
      .catch((err) => console.error('Failed to load doctors:', err))
      .finally(() => {
        if (live) setLoaded(true);
      });
    return () => {
      live = false;
    };
  }, []);
  const options = useMemo(() => doctorNameOptions(doctors), [doctors]);
  const specialityByName = useMemo(() => specialityByDoctorName(doctors), [doctors]);
  return { doctors, options, specialityByName, loaded };
}
