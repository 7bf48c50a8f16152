import { useState } from 'react';
import { Button } from '../../components/Button';
import { Field, PinInput } from '../../components/Field';
import { ModalFrame } from '../../components/ModalFrame';
import { verifyPin } from '../../lib/commands/inventory';
import { errorText } from '../../lib/invoke';

/** The PIN asked again before inventory changes; an auditing day keeps the session open longer. */
export function PinDialog({
  phone,
  onClose,
  onUnlocked,
}: {
  phone: string;
  onClose: () => void;
  onUnlocked: (auditDay: boolean) => void;
}) {
  const [pin, setPin] = useState('');
  const [auditDay, setAuditDay] = useState(false);
  const [pinError, setPinError] = useState<string | null>(null);
  const [pinChecking, setPinChecking] = useState(false);

  const confirmPin = async () => {
    if (pinChecking || pin.trim() === '') return;
    setPinChecking(true);
    setPinError(null);
    try {
      const ok = await verifyPin(phone, pin);
      if (ok) {
        setPin('');
        onUnlocked(auditDay);
      } else {
        setPinError('Incorrect PIN. Please try again.');
      }
    } catch (err) {
      setPinError(errorText(err));
    } finally {
      setPinChecking(false);
    }
  };

  return (
    <ModalFrame onClose={onClose} labelledBy="pin-title">
      <h2 id="pin-title" className="k-modal__title">
        Re-enter your PIN
      </h2>
      <p className="k-modal__text">Required to make inventory changes</p>
      <Field id="pin" label="PIN" error={pinError ?? undefined}>
        <PinInput
          id="pin"
          value={pin}
          placeholder="Enter your PIN"
          autoComplete="off"
          onChange={(e) => setPin(e.target.value)}
        />
      </Field>
      <label className="inv-check">
        <input type="checkbox" checked={auditDay} onChange={(e) => setAuditDay(e.target.checked)} />
        <span>
          Auditing day
          <span className="inv-sub">Stay unlocked for 24 hours instead of 60 minutes</span>
        </span>
      </label>
      <div className="k-modal__actions">
        <Button variant="secondary" onClick={onClose}>
          Cancel
        </Button>
        <Button disabled={pinChecking || pin.trim() === ''} onClick={() => void confirmPin()}>
          Confirm
        </Button>
      </div>
    </ModalFrame>
  );
}
