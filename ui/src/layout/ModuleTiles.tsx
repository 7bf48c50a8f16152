import { MODULE_IDS, MODULE_LABELS, type ClinicalModuleId } from '../stores/session';

interface Props {
  current: string;
  enabled: readonly string[];
  prefix: string;
  switching: boolean;
  onSwitch: (module: ClinicalModuleId) => void;
  onDisabled: (module: ClinicalModuleId) => void;
}

/** One tile per module; the digit of a shortcut is the module's place in the enabled list. */
export function ModuleTiles({ current, enabled, prefix, switching, onSwitch, onDisabled }: Props) {
  return (
    <div className="module-tiles">
      <p className="module-tiles__caption">Switch module</p>
      <div className="module-tiles__grid">
        {MODULE_IDS.map((module) => {
          const label = MODULE_LABELS[module];
          const position = enabled.indexOf(module);
          const shortcut = position >= 0 ? `${prefix}${position + 1}` : null;
          if (module === current) {
            return (
              <div key={module} className="module-tile module-tile--current" aria-current="true">
                <span className="module-tile__label">{label}</span>
                <span className="module-tile__hint">{shortcut ?? '\u00a0'}</span>
              </div>
            );
          }
          if (shortcut) {
            return (
              <button
                key={module}
                type="button"
                className="module-tile"
                title={`${label} (${shortcut})`}
                disabled={switching}
                onClick={() => onSwitch(module)}
              >
                <span className="module-tile__label">{label}</span>
                <span className="module-tile__hint">{shortcut}</span>
              </button>
            );
          }
          return (
            <button
              key={module}
              type="button"
              className="module-tile module-tile--disabled"
              title={`Go to Settings -> Admin to enable ${label}.`}
              disabled={switching}
              onClick={() => onDisabled(module)}
            >
              <span className="module-tile__label">{label}</span>
              <span className="module-tile__hint">Disabled</span>
            </button>
          );
        })}
      </div>
    </div>
  );
}
