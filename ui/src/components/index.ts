// The UI kit: every screen is built from these pieces.
export { Button, type ButtonProps, type ButtonVariant, type ButtonSize } from './Button';
export { Field, TextInput, TextArea, Select, PinInput, textAreaClass, type FieldProps } from './Field';
export { Card, SectionLabel, GroupHeader, type CardProps, type GroupHeaderProps } from './Card';
export { Badge, type BadgeVariant, type BadgeProps } from './Badge';
export { AlertStrip, NoticeStrip } from './AlertStrip';
export { PageHeader, type PageHeaderProps } from './PageHeader';
export { ListDetailLayout, type ListDetailLayoutProps } from './ListDetailLayout';
export { ModalFrame, MODAL_LAYER, type ModalFrameProps } from './ModalFrame';
export { Tabs, type TabItem, type TabsProps } from './Tabs';
export { Spinner } from './Spinner';
export { SlideToConfirm, type SlideToConfirmProps } from './SlideToConfirm';
export { Combobox, type ComboboxProps, type ComboboxOption } from './Combobox';
export { DateGroupedList, type DateGroupedListProps } from './DateGroupedList';
export { ProductLogo, logoUrl } from './ProductLogo';
export { formatBytes } from '../lib/formatBytes';
export { cx } from './cx';
export { MrnOverrideField, type MrnOverrideFieldProps } from './MrnOverrideField';
