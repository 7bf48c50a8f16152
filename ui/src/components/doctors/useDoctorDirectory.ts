import { useMemo } from 'react';
import type { ComboboxOption } from '../Combobox';
import { listDoctors, type DoctorListItem } from '../../lib/commands/doctors';
import { useLatestAnswer } from '../../lib/useLatestAnswer';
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
  const { value: doctors, loading } = useLatestAnswer(
    () => listDoctors({ organizationId: null, facilityId: null, search: null }),
    [],
    {
      initial: [] as DoctorListItem[],
      onError: (_text, err) => console.error('Failed to load doctors:', err),
    },
  );
  const options = useMemo(() => doctorNameOptions(doctors), [doctors]);
  const specialityByName = useMemo(() => specialityByDoctorName(doctors), [doctors]);
  return { doctors, options, specialityByName, loaded: !loading };
}
