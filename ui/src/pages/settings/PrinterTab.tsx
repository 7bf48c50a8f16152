import { Button } from '../../components/Button';
import { Card, SectionLabel } from '../../components/Card';
import { Field, TextInput } from '../../components/Field';
import { Tabs } from '../../components/Tabs';
import { footerLineLimit, headerLineLimit, printsLetterhead } from '../../print/printSettings';
import { usePrintSettings } from '../../print/usePrintSettings';
import { PrinterSettingsForm } from '../../print/PrinterSettingsForm';
import { PRINTER_SUB_TABS, type PrinterSubTab } from './settingsTabs';

interface Props {
  module: string | null;
  subTab: PrinterSubTab;
  onSubTabChange: (tab: PrinterSubTab) => void;
  /** The record as it stood when the page opened or was last saved (JSON). */
  savedSnapshot: string;
  onSave: (snapshot: string) => void;
}

function marginValue(text: string): number {
  const value = Number(text);
  return Number.isFinite(value) ? value : 0;
}

export function PrinterTab({ module, subTab, onSubTabChange, savedSnapshot, onSave }: Props) {
  const { settings, updateSettings } = usePrintSettings();
  const tabs = PRINTER_SUB_TABS.filter((t) => t.id !== 'billing' || module !== 'reports');
  const thermal = settings.printerType === 'thermal';
  const preprinted = !printsLetterhead(settings);
  const headerLimit = headerLineLimit(settings.printerType);
  const footerLimit = footerLineLimit(settings.printerType);
  const snapshot = JSON.stringify(settings);
  const dirty = snapshot !== savedSnapshot;

  const setLine = (kind: 'headerLines' | 'footerLines', index: number, value: string) => {
    const limit = kind === 'headerLines' ? headerLimit : footerLimit;
    const lines = [...settings[kind]];
    lines[index] = value.slice(0, limit);
    updateSettings({ [kind]: lines });
  };

  const billing = subTab === 'billing';

  return (
    <div className="settings-stack">
      <Tabs tabs={tabs} value={subTab} onChange={onSubTabChange} ariaLabel="Printer" className="settings-subtabs" />

      {billing && (
        <Card
          title="Billing printer"
          subtitle={`Saved only on this computer for the ${module ?? 'current'} module. These settings control bills and invoices.`}
        >
          <PrinterSettingsForm />
        </Card>
      )}

      <Card
        title={billing ? 'Billing letterhead' : 'Reports printer'}
        subtitle={
          billing
            ? 'Configure the header, footer, and paper setup used on bills and invoices.'
            : 'Reports always print as full-page documents. These letterhead settings apply to lab and other reports on this computer.'
        }
      >
        <div className="letterhead">
          <div className="letterhead__form">
            <SectionLabel>Paper setup</SectionLabel>
            <div className="letterhead__modes" role="group" aria-label="Paper setup">
              <button
                type="button"
                className={`letterhead__mode${!preprinted ? ' letterhead__mode--on' : ''}`}
                aria-pressed={!preprinted}
                onClick={() => updateSettings({ letterheadMode: 'custom' })}
              >
                Use Kalvix header + footer
              </button>
              <button
                type="button"
                className={`letterhead__mode${preprinted ? ' letterhead__mode--on' : ''}`}
                aria-pressed={preprinted}
                disabled={thermal}
                onClick={() => updateSettings({ letterheadMode: 'preprinted' })}
              >
                Use preprinted paper
              </button>
            </div>
            {thermal ? (
              <>
                <p className="settings-hint">
                  Preprinted paper becomes available after switching the bills/invoices printer type to ink/laser or dot
                  matrix.
                </p>
                <p className="settings-hint">
                  Thermal printers always use Kalvix&apos;s built-in header and footer, with shorter character limits to
                  suit receipt-width paper.
                </p>
              </>
            ) : (
              <p className="settings-hint">
                Choose whether Kalvix prints the header/footer itself or leaves space for a preprinted sheet.
              </p>
            )}

            {preprinted ? (
              <div className="settings-grid settings-grid--2 letterhead__margins">
                <Field id="print-top-margin" label="Top margin (mm)" hint="Leaves room for the preprinted header area.">
                  <TextInput
                    id="print-top-margin"
                    type="number"
                    min={0}
                    max={60}
                    value={settings.preprintedTopMarginMm}
                    onChange={(e) => updateSettings({ preprintedTopMarginMm: marginValue(e.target.value) })}
                  />
                </Field>
                <Field
                  id="print-bottom-margin"
                  label="Bottom margin (mm)"
                  hint="Leaves room for the preprinted footer area."
                >
                  <TextInput
                    id="print-bottom-margin"
                    type="number"
                    min={0}
                    max={60}
                    value={settings.preprintedBottomMarginMm}
                    onChange={(e) => updateSettings({ preprintedBottomMarginMm: marginValue(e.target.value) })}
                  />
                </Field>
              </div>
            ) : (
              <>
                <SectionLabel className="letterhead__section">Header lines</SectionLabel>
                {settings.headerLines.map((line, i) => (
                  <Field
                    key={`h${i}`}
                    id={`print-header-${i + 1}`}
                    label={`Line ${i + 1}`}
                    hint={`${line.length}/${headerLimit} characters`}
                  >
                    <TextInput
                      id={`print-header-${i + 1}`}
                      value={line}
                      maxLength={headerLimit}
                      onChange={(e) => setLine('headerLines', i, e.target.value)}
                    />
                  </Field>
                ))}
                <SectionLabel className="letterhead__section">Footer lines</SectionLabel>
                {settings.footerLines.map((line, i) => (
                  <Field
                    key={`f${i}`}
                    id={`print-footer-${i + 1}`}
                    label={`Line ${i + 1}`}
                    hint={`${line.length}/${footerLimit} characters`}
                  >
                    <TextInput
                      id={`print-footer-${i + 1}`}
                      value={line}
                      maxLength={footerLimit}
                      onChange={(e) => setLine('footerLines', i, e.target.value)}
                    />
                  </Field>
                ))}
              </>
            )}
          </div>

          <div className="letterhead__preview">
            <SectionLabel>Preview</SectionLabel>
            <LetterheadPreview
              preprinted={preprinted}
              headerLines={settings.headerLines}
              footerLines={settings.footerLines}
              topMm={settings.preprintedTopMarginMm}
              bottomMm={settings.preprintedBottomMarginMm}
            />
            <p className="settings-hint">
              {preprinted
                ? 'The shaded top and bottom bands show the reserved space for your preprinted header and footer.'
                : 'A rough approximation of the printed page. Thermal printers keep shorter text limits; ink/laser and dot-matrix allow longer letterhead text.'}
            </p>
          </div>
        </div>

        <div className="settings-actions">
          <Button disabled={!dirty} onClick={() => onSave(snapshot)}>
            {dirty ? 'Save Print Settings' : 'Saved'}
          </Button>
        </div>
      </Card>
    </div>
  );
}

interface PreviewProps {
  preprinted: boolean;
  headerLines: string[];
  footerLines: string[];
  topMm: number;
  bottomMm: number;
}

function LetterheadPreview({ preprinted, headerLines, footerLines, topMm, bottomMm }: PreviewProps) {
  if (preprinted) {
    return (
      <div className="page-preview" aria-label="Page preview">
        <div className="page-preview__band" style={{ height: Math.max(8, topMm * 2) }} />
        <div className="page-preview__bars">
          {[0, 1, 2, 3, 4].map((i) => (
            <span key={i} className="page-preview__bar" />
          ))}
        </div>
        <div className="page-preview__band" style={{ height: Math.max(8, bottomMm * 2) }} />
      </div>
    );
  }
  const header = headerLines.filter((l) => l.trim() !== '');
  const footer = footerLines.filter((l) => l.trim() !== '');
  return (
    <div className="page-preview" aria-label="Page preview">
      <div className="page-preview__header">
        {header.length === 0 ? (
          <span className="page-preview__empty">No header lines set</span>
        ) : (
          header.map((line, i) => (
            <span key={i} className={i === 0 ? 'page-preview__org' : undefined}>
              {line}
            </span>
          ))
        )}
      </div>
      <div className="page-preview__bars">
        {[0, 1, 2, 3].map((i) => (
          <span key={i} className="page-preview__bar" />
        ))}
      </div>
      <div className="page-preview__footer">
        {footer.length === 0 ? (
          <span className="page-preview__empty">No footer lines set</span>
        ) : (
          footer.map((line, i) => <span key={i}>{line}</span>)
        )}
      </div>
    </div>
  );
}
