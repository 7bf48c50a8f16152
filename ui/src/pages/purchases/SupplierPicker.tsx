import { useMemo } from 'react';
import { Combobox } from '../../components/Combobox';
import type { SupplierRow } from '../../lib/commands/suppliers';
import { supplierOptions } from './grnLines';

/**
 * The goods-receipt supplier choice: the kit's Combobox over the suppliers, "No supplier" first
 * while none is chosen (so a chosen supplier cannot be taken back to none), with its keys.
 */
export function SupplierPicker({
  suppliers,
  value,
  onChange,
  id,
}: {
  suppliers: readonly SupplierRow[];
  value: string;
  onChange: (id: string) => void;
  id?: string;
}) {
  const options = useMemo(() => supplierOptions(suppliers, '', value), [suppliers, value]);
  return (
    <Combobox
      id={id}
      ariaLabel="Supplier"
      options={options}
      value={value || null}
      onChange={onChange}
      placeholder="No supplier"
      noMatches="No suppliers found"
    />
  );
}
