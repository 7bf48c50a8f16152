import { AlertTriangle, X } from 'lucide-react';
import { Button } from '../Button';
import { ModalFrame, MODAL_LAYER } from '../ModalFrame';
import { Spinner } from '../Spinner';
import { formatBytes } from '../../lib/formatBytes';
import { useUpdaterStore, type UpdateState } from './updaterStore';
import './update.css';

export interface UpdateDialogProps {
  state?: UpdateState;
  busy?: boolean;
  onDownloadAndInstall?: () => void | Promise<void>;
  onDismiss?: () => void;
}

/** The update offer over every page; the About page reports checks, this dialog the rest. */
export function UpdateDialog(props: UpdateDialogProps) {
  const store = useUpdaterStore();
  const state = props.state ?? store.state;
  const downloadAndInstall = props.onDownloadAndInstall ?? store.downloadAndInstall;
  const dismiss = props.onDismiss ?? store.dismiss;

  if (
    state.status === 'idle' ||
    state.status === 'checking' ||
    state.status === 'up-to-date' ||
    state.status === 'check-failed'
  ) {
    return null;
  }

  if (state.status === 'restarting') {
    return (
      <ModalFrame
        layer={MODAL_LAYER.update}
        closeOnEscape={false}
        ariaLabel="Restarting Kalvix Lite"
        className="k-update k-update--restarting"
      >
        <div className="k-update__working">
          <Spinner size={20} />
          <span>Restarting Kalvix Lite...</span>
        </div>
      </ModalFrame>
    );
  }

  const { update, mandatory } = state;
  const working = state.status === 'backing-up' || state.status === 'downloading';
  const dismissible = !mandatory && !working;
  const notes = update.body?.trim() ?? '';

  return (
    <ModalFrame
      layer={MODAL_LAYER.update}
      labelledBy="k-update-title"
      width={480}
      closeOnEscape={false}
      closeOnBackdrop={dismissible}
      onClose={dismissible ? dismiss : undefined}
      className="k-update"
    >
      {dismissible && (
        <button type="button" className="k-update__close" aria-label="Remind me later" onClick={dismiss}>
          <X size={16} aria-hidden="true" />
        </button>
      )}
      <p className="k-update__caption">{mandatory ? 'Required update' : 'Update available'}</p>
      <h2 id="k-update-title" className="k-modal__title">
        Kalvix Lite {update.version}
      </h2>

      {mandatory && (
        <p className="k-update__alert" role="alert">
          <AlertTriangle size={14} aria-hidden="true" />
          <span>This update is required. Kalvix Lite can&apos;t be used further until it&apos;s installed.</span>
        </p>
      )}

      {state.status === 'available' && notes && <div className="k-update__notes">{notes}</div>}

      {state.status === 'backing-up' && (
        <div className="k-update__working">
          <Spinner size={16} />
          <span>Backing up your data before updating...</span>
        </div>
      )}

      {state.status === 'downloading' && (
        <div className="k-update__download">
          <div className="k-update__working">
            <Spinner size={16} />
            <span>Downloading update...</span>
          </div>
          {state.progress.totalBytes !== null && state.progress.totalBytes > 0 ? (
            <>
              <div
                className="k-update__bar"
                role="progressbar"
                aria-valuemin={0}
                aria-valuemax={100}
                aria-valuenow={Math.round(progressPercent(state.progress.downloadedBytes, state.progress.totalBytes))}
              >
                <div
                  className="k-update__bar-fill"
                  style={{ width: `${progressPercent(state.progress.downloadedBytes, state.progress.totalBytes)}%` }}
                />
              </div>
              <p className="k-update__bytes">
                {formatBytes(state.progress.downloadedBytes)} of {formatBytes(state.progress.totalBytes)}
              </p>
            </>
          ) : (
            <p className="k-update__bytes">{formatBytes(state.progress.downloadedBytes)} downloaded</p>
          )}
        </div>
      )}

      {state.status === 'update-failed' && (
        <p className="k-update__alert" role="alert">
          <AlertTriangle size={14} aria-hidden="true" />
          <span>{state.message}</span>
        </p>
      )}

      <div className="k-modal__actions">
        {dismissible && (
          <Button variant="ghost" onClick={dismiss}>
            Remind me later
          </Button>
        )}
        <Button onClick={() => void downloadAndInstall()} disabled={working}>
          {working && <Spinner size={14} />}
          {state.status === 'update-failed' ? 'Try again' : 'Download and install'}
        </Button>
      </div>
    </ModalFrame>
  );
}

export function progressPercent(downloaded: number, total: number): number {
  return Math.min(100, (downloaded / total) * 100);
}
