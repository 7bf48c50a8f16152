import { useEffect, useState, type ReactNode } from 'react';
import {
  AlertCircle,
  AtSign,
  Building2,
  CheckCircle2,
  ExternalLink,
  FileText,
  Globe,
  LifeBuoy,
  RefreshCw,
  ShieldCheck,
  X,
} from 'lucide-react';
import { Button } from '../../components/Button';
import { ModalFrame } from '../../components/ModalFrame';
import { ProductLogo } from '../../components/ProductLogo';
import { Spinner } from '../../components/Spinner';
import { useUpdaterStore } from '../../components/update/updaterStore';
import { invokeHost } from '../../lib/invoke';
import { openExternalUrl } from '../../lib/openUrl';
import { useLatestAnswer } from '../../lib/useLatestAnswer';
import { EULA_EFFECTIVE_DATE, EULA_VERSION, formatAcceptedAt, useEulaStore } from '../../stores/eula';
import { EulaText } from '../eula/EulaText';
import { PUBLISHER, publisherNoticeLines } from './publisher';
import './about.css';

function openInBrowser(url: string) {
  openExternalUrl(url).catch((err: unknown) => {
    console.error('Failed to open link:', err);
  });
}

function useAppVersion(): string {
  const { value } = useLatestAnswer(
    () =>
      invokeHost<string>('app_version').then(
        (answer) => (typeof answer === 'string' && answer.trim() ? answer : '—'),
        (err: unknown) => {
          console.error('Failed to read the application version:', err);
          return '—';
        },
      ),
    [],
    { initial: '…' },
  );
  return value;
}

/** The recorded acceptance, read again when the agreement store has not checked yet. */
function useAcceptanceRecord() {
  const status = useEulaStore((st) => st.status);
  const record = useEulaStore((st) => st.record);
  useEffect(() => {
    if (useEulaStore.getState().status === 'checking') void useEulaStore.getState().check();
  }, []);
  return { record, loaded: status !== 'checking' };
}

function UpdateLine() {
  const state = useUpdaterStore((s) => s.state);
  const checkForUpdates = useUpdaterStore((s) => s.checkForUpdates);
  switch (state.status) {
    case 'checking':
      return (
        <p className="about-update">
          <Spinner size={14} /> Checking for updates...
        </p>
      );
    case 'up-to-date':
      return (
        <p className="about-update about-update--ok">
          <CheckCircle2 size={14} aria-hidden="true" /> Kalvix Lite is up to date
        </p>
      );
    case 'check-failed':
      return (
        <p className="about-update about-update--failed" role="alert">
          <AlertCircle size={14} aria-hidden="true" /> {state.message}
        </p>
      );
    case 'available':
      return <p className="about-update about-update--ok">Version {state.update.version} is available.</p>;
    case 'idle':
      return (
        <Button variant="ghost" size="sm" onClick={() => void checkForUpdates()}>
          <RefreshCw size={14} aria-hidden="true" /> Check for updates
        </Button>
      );
    default:
      return null;
  }
}

function ContactCard({ icon, caption, children }: { icon: ReactNode; caption: string; children: ReactNode }) {
  return (
    <div className="about-card">
      <span className="about-card__icon" aria-hidden="true">
        {icon}
      </span>
      <div className="about-card__text">
        <p className="about-card__caption">{caption}</p>
        <div className="about-card__value">{children}</div>
      </div>
    </div>
  );
}

function EulaDialog({ onClose }: { onClose: () => void }) {
  return (
    <ModalFrame onClose={onClose} labelledBy="about-eula-title" width={720} className="about-eula">
      <div className="about-eula__head">
        <div>
          <h2 id="about-eula-title" className="k-modal__title">
            End User Licence Agreement
          </h2>
          <p className="about-eula__version">
            Version {EULA_VERSION} · Effective {EULA_EFFECTIVE_DATE}
          </p>
        </div>
        <button
          type="button"
          className="about-eula__close"
          aria-label="Close the agreement"
          autoFocus
          onClick={onClose}
        >
          <X size={16} aria-hidden="true" />
        </button>
      </div>
      <EulaText className="about-eula__text" />
    </ModalFrame>
  );
}

/** `/about`: the product, its version and updates, the publisher, and the agreement. */
export function AboutPage() {
  const version = useAppVersion();
  const { record, loaded } = useAcceptanceRecord();
  const [eulaOpen, setEulaOpen] = useState(false);
  const year = new Date().getFullYear();

  return (
    <div className="about-page">
      <div className="about-page__column">
        <div className="about-hero">
          <ProductLogo size={64} />
          <h1 className="about-hero__name">Kalvix Lite</h1>
          <p className="about-hero__tagline">Clinical Precision</p>
          <span className="about-hero__version">Version {version}</span>
          <div className="about-hero__update">
            <UpdateLine />
          </div>
        </div>

        <div className="about-cards">
          <button type="button" className="about-card-button" onClick={() => openInBrowser(PUBLISHER.website.url)}>
            <ContactCard icon={<Globe size={16} />} caption="Website">
              {PUBLISHER.website.label}
            </ContactCard>
          </button>
          <button type="button" className="about-card-button" onClick={() => openInBrowser(PUBLISHER.instagram.url)}>
            <ContactCard icon={<AtSign size={16} />} caption="Instagram">
              {PUBLISHER.instagram.label}
            </ContactCard>
          </button>
          <ContactCard icon={<LifeBuoy size={16} />} caption="Support">
            <a className="about-link" href={`mailto:${PUBLISHER.supportEmail}`}>
              {PUBLISHER.supportEmail}
            </a>
          </ContactCard>
          <ContactCard icon={<Building2 size={16} />} caption="Legal">
            {PUBLISHER.legalName}
          </ContactCard>
        </div>

        <h2 className="about-section">Legal documents</h2>
        <div className="about-cards">
          <button type="button" className="about-card-button" onClick={() => setEulaOpen(true)}>
            <ContactCard icon={<FileText size={16} />} caption="View End User Licence Agreement">
              Version {EULA_VERSION} · Effective {EULA_EFFECTIVE_DATE}
            </ContactCard>
          </button>
          <button type="button" className="about-card-button" onClick={() => openInBrowser(PUBLISHER.privacyNoticeUrl)}>
            <ContactCard icon={<ExternalLink size={16} />} caption="View Privacy Notice">
              Opens in your browser
            </ContactCard>
          </button>
          <ContactCard icon={<ShieldCheck size={16} />} caption="Agreement accepted">
            {!loaded ? (
              '…'
            ) : record ? (
              <>
                <span className="about-card__line">Version {record.eulaVersion}</span>
                <span className="about-card__line about-card__muted">{formatAcceptedAt(record.acceptedAt)}</span>
              </>
            ) : (
              <>
                <span className="about-card__line">Not recorded</span>
                <span className="about-card__line about-card__muted">No acceptance record was found.</span>
              </>
            )}
          </ContactCard>
        </div>

        <footer className="about-footer">
          {publisherNoticeLines(year).map((line) => (
            <p key={line}>{line}</p>
          ))}
        </footer>
      </div>
      {eulaOpen && <EulaDialog onClose={() => setEulaOpen(false)} />}
    </div>
  );
}
