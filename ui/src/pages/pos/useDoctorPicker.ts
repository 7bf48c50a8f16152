// The bill's doctor: one of the doctors, a name typed before on this machine, or a name typed now
// (remembered for next time).
import { useEffect, useMemo, useState } from 'react';
import type { ComboboxOption } from '../../components/Combobox';
import {
  listDoctors,
  listLocalDoctorNames,
  saveLocalDoctorName,
  type DoctorListItem,
} from '../../lib/commands/doctors';
import { useLatestAnswer } from '../../lib/useLatestAnswer';

const OVERRIDE_ID = '__override__';
const LOCAL_PREFIX = 'local:';

export function useDoctorPicker(onLoadError: (text: string) => void) {
  const [doctorId, setDoctorId] = useState('');
  const [doctorName, setDoctorName] = useState('');
  const directory = useLatestAnswer(() => listDoctors({ organizationId: null, facilityId: null, search: null }), [], {
    initial: [] as DoctorListItem[],
    onError: onLoadError,
  });
  const doctors = directory.value;
  const names = useLatestAnswer(() => listLocalDoctorNames(), [], {
    initial: [] as string[],
    onError: () => undefined,
  });
  const localNames = names.value;
  const setLocalNames = names.setValue;

  useEffect(() => {
    if (!doctorId) return;
    const doctor = doctors.find((d) => d.id === doctorId);
    if (doctor) setDoctorName(doctor.name);
  }, [doctorId, doctors]);

  const doctorOptions = useMemo(() => {
    const lower = (s: string) => s.toLowerCase();
    const options: ComboboxOption[] = doctors.map((d) => ({ id: d.id, name: d.name }));
    for (const name of localNames) {
      if (!doctors.some((d) => lower(d.name) === lower(name))) options.push({ id: `${LOCAL_PREFIX}${name}`, name });
    }
    const typed = doctorName.trim();
    if (!doctorId && typed && !localNames.some((n) => lower(n) === lower(typed))) {
      options.push({ id: OVERRIDE_ID, name: typed });
    }
    return options;
  }, [doctors, localNames, doctorId, doctorName]);

  const doctorValue = useMemo(() => {
    if (doctorId) return doctorId;
    const typed = doctorName.trim().toLowerCase();
    if (!typed) return '';
    const local = localNames.find((n) => n.toLowerCase() === typed);
    if (local) return `${LOCAL_PREFIX}${local}`;
    return OVERRIDE_ID;
  }, [doctorId, doctorName, localNames]);

  const rememberName = (name: string) => {
    setLocalNames((names) => [name, ...names.filter((n) => n.toLowerCase() !== name.toLowerCase())]);
    saveLocalDoctorName(name).catch(() => undefined);
  };

  const chooseDoctor = (id: string) => {
    if (id === OVERRIDE_ID) return;
    if (id.startsWith(LOCAL_PREFIX)) {
      const name = id.slice(LOCAL_PREFIX.length);
      setDoctorId('');
      setDoctorName(name);
      saveLocalDoctorName(name).catch(() => undefined);
      return;
    }
    setDoctorId(id);
  };

  const takeTypedDoctor = (typed: string) => {
    const name = typed.trim();
    setDoctorId('');
    setDoctorName(name);
    if (name) rememberName(name);
  };

  /** Back to no doctor, for the next bill. */
  const clear = () => {
    setDoctorId('');
    setDoctorName('');
  };

  return {
    doctorId,
    setDoctorId,
    doctorName,
    setDoctorName,
    options: doctorOptions,
    value: doctorValue,
    chooseDoctor,
    takeTypedDoctor,
    clear,
    /**
     * The doctors and the names typed before are still being read: a key that takes a row waits
     * for them (a name typed and Tab is then the doctor of that name, not a new typed name).
     */
    loading: directory.loading || names.loading,
  };
}
