// The goods receipt's lookup panel creates a product the catalogue lacks and puts it on the
// line being typed: its form, the item types it offers and the create call.
import { useEffect, useState, type ChangeEvent } from 'react';
import {
  listProductItemTypes,
  quickCreateProductForGrn,
  type ProductForGrn,
  type ProductItemTypeRow,
} from '../../lib/commands/procurement';
import { errorText } from '../../lib/invoke';
import { useSaveGuard } from '../../lib/saveGuard';
import { useLatestAnswer } from '../../lib/useLatestAnswer';
import type { IdentityUser } from '../../stores/identity';
import type { GrnLine } from './grnLines';

export interface QuickForm {
  name: string;
  itemTypeId: string;
  gstPercent: string;
  hsnCode: string;
  unitsPerPack: string;
}

/** What the lookup panel beside the lines shows. */
export type PanelMode = 'idle' | 'searching' | 'matches' | 'create';

interface QuickContext {
  active: GrnLine | null;
  activeKey: string | null;
  panelMode: PanelMode;
  searchText: string;
  user: IdentityUser | null;
  identity: { organizationId: string; facilityId: string | null };
  chooseProduct: (key: string, product: ProductForGrn) => void;
}

export function useQuickProduct({
  active,
  activeKey,
  panelMode,
  searchText,
  user,
  identity,
  chooseProduct,
}: QuickContext) {
  const [quick, setQuick] = useState<QuickForm>({
    name: '',
    itemTypeId: '',
    gstPercent: '12',
    hsnCode: '',
    unitsPerPack: '1',
  });
  const [creating, setCreating] = useState(false);
  const [createError, setCreateError] = useState<string | null>(null);

  const itemTypeList = useLatestAnswer(() => listProductItemTypes(), [], {
    initial: [] as ProductItemTypeRow[],
    onAnswer: (types) =>
      setQuick((q) => (q.itemTypeId === '' && types.length ? { ...q, itemTypeId: String(types[0].id) } : q)),
    onError: () => undefined,
  });
  const itemTypes = itemTypeList.value;

  // Entering the create state, or a new search text while in it, fills the name from the search.
  useEffect(() => {
    if (panelMode !== 'create') return;
    setQuick((q) => ({ ...q, name: searchText, hsnCode: '' }));
    setCreateError(null);
  }, [panelMode, searchText, activeKey]);

  const quickInput = (field: keyof QuickForm) => (e: ChangeEvent<HTMLInputElement>) =>
    setQuick((q) => ({ ...q, [field]: e.target.value }));

  // The product as the panel held it when Create Product was pressed.
  const createProduct = async (form: QuickForm) => {
    if (!active || !user || creating) return false;
    setCreating(true);
    setCreateError(null);
    try {
      const product = await quickCreateProductForGrn({
        name: form.name,
        itemTypeId: Number(form.itemTypeId),
        gstPercent: Number(form.gstPercent),
        hsnCode: form.hsnCode,
        unitsPerPack: Number(form.unitsPerPack),
        organizationId: identity.organizationId,
        facilityId: identity.facilityId,
        createdBy: user.id,
      });
      chooseProduct(active.key, product);
      setQuick((q) => ({ ...q, name: '', hsnCode: '', unitsPerPack: '1' }));
      return true;
    } catch (err) {
      setCreateError(errorText(err));
      return false;
    } finally {
      setCreating(false);
    }
  };

  // A product asked for while a key of its item type waits for the types is the panel as it stood
  // at the press, with the type the key then chooses, or refused with what the field says.
  const guard = useSaveGuard({
    capture: () => quick,
    filled: ['itemTypeId'],
    saves: { create: createProduct },
    names: { create: 'Create Product' },
    onRefused: setCreateError,
  });

  /** A new GRN keeps the type, GST and pack size last used, not the name or HSN. */
  const clear = () => {
    setCreateError(null);
    setQuick((q) => ({ ...q, name: '', hsnCode: '' }));
  };

  return {
    form: quick,
    setForm: setQuick,
    quickInput,
    itemTypes,
    itemTypesLoading: itemTypeList.loading,
    creating,
    createError,
    createProduct: () => guard.request('create'),
    guard,
    clear,
  };
}
