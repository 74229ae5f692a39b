import { ArcElement, BarElement, CategoryScale, Chart as ChartJS, Legend, LineElement, LinearScale, PointElement, Tooltip } from 'chart.js';
import { useEffect, useMemo, useState } from 'react';
import { Bar, Line, Pie } from 'react-chartjs-2';
import { Modal } from '../../../components/Modal';
import { useTranslation } from '../../../i18n/TranslationProvider';
import {
  dateLocale,
  durationText,
  minutesByRealmlist,
  minutesByWeekOfMonth,
  minutesByWeekday,
  newestFirst,
  toHours,
  totalHours,
  type PlaySession,
} from '../game/sessionStats';

ChartJS.register(CategoryScale, LinearScale, BarElement, PointElement, LineElement, ArcElement, Tooltip, Legend);

const PAGE_SIZE = 6;
const BAR_COLOUR = '#4371e0';
const PIE_COLOURS = ['#0d6efd', '#6f42c1', '#d63384', '#fd7e14', '#ffc107', '#198754', '#20c997', '#0dcaf0'];
const DAYS = ['sunday', 'monday', 'tuesday', 'wednesday', 'thursday', 'friday', 'saturday'];

function tooltip(label: string) {
  return {
    backgroundColor: '#000',
    titleColor: '#fff',
    bodyColor: '#fff',
    titleFont: { size: 16 },
    bodyFont: { size: 15 },
    padding: 10,
    displayColors: false,
    callbacks: { label: (item: { raw: unknown }) => `${label}: ${String(item.raw)}h` },
  };
}

export default function SessionModal({
  show,
  onClose,
  singleSession,
  allSessions,
  onClearAllSessions,
  showToastMessage,
}: {
  show: boolean;
  onClose: () => void;
  exePath?: string;
  singleSession: PlaySession | null;
  allSessions: PlaySession[];
  // Answers whether the sessions were cleared; the caller shows why when they were not.
  onClearAllSessions: () => Promise<boolean>;
  showToastMessage?: (message: string, type?: string) => void;
}) {
  const { t, locale } = useTranslation();
  const [visible, setVisible] = useState(PAGE_SIZE);
  const [weekly, setWeekly] = useState(true);
  const [confirmClear, setConfirmClear] = useState(false);
  useEffect(() => setVisible(PAGE_SIZE), [allSessions]);

  const dateText = (iso: string) =>
    new Date(iso).toLocaleDateString(dateLocale(locale), { weekday: 'long', day: '2-digit', month: 'long' });
  const timeText = (iso: string) => new Date(iso).toLocaleTimeString([], { hour: '2-digit', minute: '2-digit' });

  const sorted = useMemo(() => newestFirst(allSessions), [allSessions]);
  const axis = (title: string) => ({ y: { beginAtZero: true, title: { display: true, text: title } } });
  const leftTitle = weekly ? t('modals.sessionModal.weeklyPlaytime') : t('modals.sessionModal.monthlyPlaytime');
  const playtime = t('modals.sessionModal.playtime');
  const weeks = minutesByWeekOfMonth(allSessions);
  const realms = minutesByRealmlist(allSessions);

  const card = (s: PlaySession, key?: number) => (
    <div className="col-md-6" key={key}>
      <div className="card session-card h-100">
        <div className="card-body">
          <strong className="d-block">{dateText(s.startTime)}</strong>
          {s.realmlist && <small className="d-block text-secondary">{s.realmlist}</small>}
          <span>{durationText(s.durationMinutes ?? 0)}</span>{' '}
          <small className="text-secondary">
            ({timeText(s.startTime)} - {timeText(s.endTime)})
          </small>
        </div>
      </div>
    </div>
  );

  if (singleSession) {
    return (
      <Modal show={show} title={t('modals.sessionModal.gameSessionSummary')} onClose={onClose} footer={<button type="button" className="btn btn-secondary" onClick={onClose}>{t('common.close')}</button>}>
        <p>{t('modals.sessionModal.sessionPreview')}</p>
        <div className="card session-card">
          <div className="card-body">
            <strong className="d-block">{dateText(singleSession.startTime)}</strong>
            {singleSession.realmlist && <small className="d-block text-secondary">{singleSession.realmlist}</small>}
            <p className="mb-1">{t('modals.sessionModal.playingFor', { duration: durationText(singleSession.durationMinutes ?? 0) })}</p>
            <small>{t('modals.sessionModal.timeRange', { start: timeText(singleSession.startTime), end: timeText(singleSession.endTime) })}</small>
          </div>
        </div>
      </Modal>
    );
  }

  const footer = (
    <>
      {allSessions.length > 0 &&
        (confirmClear ? (
          <span className="me-auto d-flex align-items-center gap-2">
            {t('modals.sessionModal.areYouSure')}
            <button type="button" className="btn btn-sm btn-secondary" onClick={() => setConfirmClear(false)}>
              {t('common.cancel')}
            </button>
            <button
              type="button"
              className="btn btn-sm btn-danger"
              onClick={async () => {
                setConfirmClear(false);
                if (await onClearAllSessions()) showToastMessage?.(t('modals.sessionModal.allSessionsCleared'), 'success');
              }}
            >
              {t('common.delete')}
            </button>
          </span>
        ) : (
          <button type="button" className="btn btn-outline-danger me-auto" onClick={() => setConfirmClear(true)}>
            {t('modals.sessionModal.clearAll')}
          </button>
        ))}
      <button type="button" className="btn btn-secondary" onClick={onClose}>
        {t('common.close')}
      </button>
    </>
  );

  return (
    <Modal show={show} title={t('modals.sessionModal.allGameSessions')} onClose={onClose} size="xl" footer={footer}>
      {allSessions.length === 0 ? (
        <div data-testid="no-sessions">
          <h5>{t('modals.sessionModal.noSessionsFound')}</h5>
          <p>{t('modals.sessionModal.trackingInfo')}</p>
          <p>{t('modals.sessionModal.additionalInfo')}</p>
          <ul>
            <li>{t('modals.sessionModal.minimumDuration')}</li>
            <li>{t('modals.sessionModal.activeSessionsInfo')}</li>
            <li>{t('modals.sessionModal.localStorage')}</li>
            <li>{t('modals.sessionModal.privacyInfo')}</li>
          </ul>
        </div>
      ) : (
        <>
          <div className="d-flex align-items-center justify-content-between mb-3">
            <span>{t('modals.sessionModal.totalHoursInfo')}</span>
            <span>
              {t('modals.sessionModal.totalPlaytime')} <strong>{totalHours(allSessions)}</strong> {t('modals.sessionModal.hours')}
            </span>
          </div>
          <div className="btn-group mb-3">
            <button type="button" className={`btn btn-sm ${weekly ? 'btn-primary' : 'btn-outline-light'}`} onClick={() => setWeekly(true)}>
              {t('modals.sessionModal.weekly')}
            </button>
            <button type="button" className={`btn btn-sm ${weekly ? 'btn-outline-light' : 'btn-primary'}`} onClick={() => setWeekly(false)}>
              {t('modals.sessionModal.monthly')}
            </button>
          </div>
          <div className="row g-3 mb-4">
            <div className="col-md-7">
              <div className="card p-2">
                <h6>{leftTitle}</h6>
                <div style={{ height: 300 }}>
                  {weekly ? (
                    <Bar
                      data={{
                        labels: DAYS.map((d) => t(`common.days.${d}`)),
                        datasets: [{ label: leftTitle, data: minutesByWeekday(allSessions).map(toHours), backgroundColor: BAR_COLOUR }],
                      }}
                      options={{ maintainAspectRatio: false, scales: axis(leftTitle), plugins: { legend: { display: false }, title: { display: false }, tooltip: tooltip(playtime) } }}
                    />
                  ) : (
                    <Line
                      data={{
                        labels: weeks.map(([k]) => k),
                        datasets: [{ label: 'Monthly Time (hours)', data: weeks.map(([, m]) => toHours(m)), borderColor: BAR_COLOUR, backgroundColor: BAR_COLOUR }],
                      }}
                      options={{ maintainAspectRatio: false, scales: axis(leftTitle), plugins: { legend: { display: false }, title: { display: false }, tooltip: tooltip(playtime) } }}
                    />
                  )}
                </div>
              </div>
            </div>
            <div className="col-md-5">
              <div className="card p-2">
                <h6>{t('modals.sessionModal.servers')}</h6>
                <div style={{ height: 300 }}>
                  <Pie
                    data={{
                      labels: realms.map(([r]) => r),
                      datasets: [{ label: t('modals.sessionModal.totalHours'), data: realms.map(([, m]) => toHours(m)), backgroundColor: PIE_COLOURS, borderColor: 'transparent' }],
                    }}
                    options={{ maintainAspectRatio: false, plugins: { legend: { position: 'bottom' }, tooltip: tooltip(t('modals.sessionModal.totalPlaytime')) } }}
                  />
                </div>
              </div>
            </div>
          </div>
          <h5>{t('modals.sessionModal.gameSessions')}</h5>
          <p className="text-secondary">{t('modals.sessionModal.sessionsList')}</p>
          <div className="row g-3">{sorted.slice(0, visible).map((s, i) => card(s, i))}</div>
          {visible < sorted.length && (
            <div className="text-center mt-3">
              <button type="button" className="btn btn-outline-light" onClick={() => setVisible((v) => v + PAGE_SIZE)}>
                {t('modals.sessionModal.loadMore')}
              </button>
            </div>
          )}
        </>
      )}
    </Modal>
  );
}
