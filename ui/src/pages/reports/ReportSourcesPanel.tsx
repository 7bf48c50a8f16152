import { useState, type ReactNode } from 'react';
import { Plug, RefreshCw } from 'lucide-react';
import { AlertStrip, NoticeStrip } from '../../components/AlertStrip';
import { Badge } from '../../components/Badge';
import { Button } from '../../components/Button';
import { Card } from '../../components/Card';
import { Field, TextInput } from '../../components/Field';
import { Spinner } from '../../components/Spinner';
import {
  getReportSyncOverview,
  saveReportSyncSource,
  syncAllReportSources,
  syncReportSourceNow,
  testReportSyncSource,
  type ReportSourceStatus,
  type ReportSyncOverview,
} from '../../lib/commands/reportSync';
import { errorText } from '../../lib/invoke';
import { formatDateTime } from '../../lib/format';
import { useLatestAnswer } from '../../lib/useLatestAnswer';
import { SYNC_STATUS_LABELS, SYNC_STATUS_VARIANTS, sourceModuleLabel, sourceSyncState } from './reportSources';
import { NAME_MAX_CHARS } from '../../lib/textLimits';
import './reportsModule.css';

/** An example address of each module's computer. */
const URL_PLACEHOLDERS: Record<string, string> = {
  reception: 'http://reception-desk.your-tailnet.ts.net:47831',
  pharmacy: 'http://pharmacy-counter.your-tailnet.ts.net:47831',
  lab: 'http://lab-desk.your-tailnet.ts.net:47831',
};

interface Message {
  ok: boolean;
  text: string;
}

/** Drafts for the modules that have none yet: the saved URL, or nothing. */
export function withDrafts(drafts: Record<string, string>, overview: ReportSyncOverview): Record<string, string> {
  const next = { ...drafts };
  for (const s of overview.sources) {
    if (!(s.moduleName in next)) next[s.moduleName] = s.sourceUrl ?? '';
  }
  return next;
}

/** Settings → Network on the reports computer: where each source's report feed is pulled from. */
export function ReportSourcesPanel() {
  const [drafts, setDrafts] = useState<Record<string, string>>({});
  const [running, setRunning] = useState<string | null>(null);
  const [messages, setMessages] = useState<Record<string, Message>>({});

  // Without an overview the panel shows nothing; a later failed read leaves it as it was.
  const {
    value: overview,
    setValue: setOverview,
    reloadAndWait: reloadOverview,
  } = useLatestAnswer(() => getReportSyncOverview(), [], {
    keepOnFailure: true,
    onAnswer: (answer) => setDrafts((d) => withDrafts(d, answer)),
  });

  const arrived = (answer: ReportSyncOverview) => {
    setOverview(answer);
    setDrafts((d) => withDrafts(d, answer));
  };

  if (!overview) return null;

  const say = (module: string, message: Message) => setMessages((m) => ({ ...m, [module]: message }));

  const run = async (key: string, action: () => Promise<void>) => {
    setRunning(key);
    try {
      await action();
    } finally {
      setRunning(null);
    }
  };

  const save = (s: ReportSourceStatus, enabled: boolean) =>
    run(`save:${s.moduleName}`, async () => {
      try {
        const answer = await saveReportSyncSource(s.moduleName, drafts[s.moduleName] ?? '', enabled);
        setOverview(answer);
        const saved = answer.sources.find((x) => x.moduleName === s.moduleName);
        setDrafts((d) => ({ ...d, [s.moduleName]: saved?.sourceUrl ?? '' }));
        say(s.moduleName, { ok: true, text: enabled ? 'Saved and enabled.' : 'Saved.' });
      } catch (err) {
        say(s.moduleName, { ok: false, text: errorText(err) });
      }
    });

  const test = (s: ReportSourceStatus) =>
    run(`test:${s.moduleName}`, async () => {
      try {
        say(s.moduleName, { ok: true, text: await testReportSyncSource(s.moduleName) });
      } catch (err) {
        say(s.moduleName, { ok: false, text: errorText(err) });
      }
    });

  const syncNow = (s: ReportSourceStatus) =>
    run(`sync:${s.moduleName}`, async () => {
      try {
        arrived(await syncReportSourceNow(s.moduleName));
        say(s.moduleName, { ok: true, text: 'Synced.' });
      } catch (err) {
        say(s.moduleName, { ok: false, text: errorText(err) });
        // The failure is recorded on the source: show it.
        await reloadOverview();
      }
    });

  const syncAll = () =>
    run('sync:all', async () => {
      try {
        arrived(await syncAllReportSources());
      } catch {
        // Each source's failure is recorded on it; nothing else to show.
      }
    });

  const busy = running !== null;
  const icon = (key: string, idle: ReactNode) => (running === key ? <Spinner size={14} /> : idle);

  return (
    <Card
      className="report-sources"
      title="Report data sources"
      subtitle="One-way, read-only feeds pulled from each module's computer over Tailscale. Reports never writes back to a source database."
      action={
        <Button size="sm" variant="secondary" disabled={busy} onClick={syncAll}>
          {icon('sync:all', <RefreshCw size={14} aria-hidden="true" />)}
          Sync all
        </Button>
      }
    >
      <div className="report-sources__list">
        {overview.sources.map((s) => {
          const state = sourceSyncState(s);
          const label = sourceModuleLabel(s.moduleName);
          const message = messages[s.moduleName];
          const id = `source-${s.moduleName}`;
          return (
            <section key={s.moduleName} className="report-source" aria-label={`${label} source`}>
              <div className="report-source__head">
                <h4 className="report-source__name">{label}</h4>
                <Badge variant={SYNC_STATUS_VARIANTS[state]} text={SYNC_STATUS_LABELS[state]} />
              </div>
              <Field
                id={id}
                label={`${label} Tailscale URL`}
                hint="Shown in Settings → Network on that computer (Tailscale IP or MagicDNS URL, port 47831)."
              >
                <TextInput
                  id={id}
                  maxLength={NAME_MAX_CHARS}
                  value={drafts[s.moduleName] ?? ''}
                  placeholder={URL_PLACEHOLDERS[s.moduleName]}
                  onChange={(e) => setDrafts((d) => ({ ...d, [s.moduleName]: e.target.value }))}
                />
              </Field>
              <p className="report-source__line">
                Last sync: {s.lastSyncAt ? formatDateTime(s.lastSyncAt) : 'never'}
                {s.lastMachine ? ` · from ${s.lastMachine}` : ''}
              </p>
              <p className="report-source__line">
                Mirrored: {s.mirrorCount} records · {s.auditCount} audit events
              </p>
              {s.lastError && (
                <AlertStrip icon={false} className="report-source__strip">
                  {s.lastError}
                </AlertStrip>
              )}
              {message &&
                (message.ok ? (
                  <NoticeStrip className="report-source__strip">{message.text}</NoticeStrip>
                ) : (
                  <AlertStrip icon={false} className="report-source__strip">
                    {message.text}
                  </AlertStrip>
                ))}
              <div className="report-source__actions">
                <Button size="sm" variant="secondary" disabled={busy} onClick={() => test(s)}>
                  {icon(`test:${s.moduleName}`, <Plug size={14} aria-hidden="true" />)}
                  Test connection
                </Button>
                <Button
                  size="sm"
                  variant="secondary"
                  disabled={busy || !s.enabled || !s.sourceUrl}
                  onClick={() => syncNow(s)}
                >
                  {icon(`sync:${s.moduleName}`, <RefreshCw size={14} aria-hidden="true" />)}
                  Sync now
                </Button>
                {s.enabled ? (
                  <Button size="sm" variant="muted" disabled={busy} onClick={() => save(s, false)}>
                    Disable
                  </Button>
                ) : null}
                <Button size="sm" disabled={busy} onClick={() => save(s, true)}>
                  {running === `save:${s.moduleName}` && <Spinner size={14} />}
                  Save &amp; enable
                </Button>
              </div>
            </section>
          );
        })}
      </div>
    </Card>
  );
}
