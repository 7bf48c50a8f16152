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
  loading,
  id,
}: {
  suppliers: readonly SupplierRow[];
  value: string;
  onChange: (id: string) => void;
  /** The suppliers are still being read: a key that takes one waits for them. */
  loading?: boolean;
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
      searchPlaceholder="Search supplier..."
      noMatches="No suppliers found"
      loading={loading}
    />
  );
}
