import { forwardRef, type MouseEvent, type PointerEvent } from 'react';
import { useLayer } from '../../../components/useLayer';
import { useTranslation } from '../../../i18n/TranslationProvider';
import { DEFAULT_IMAGE, type ServerRecord } from '../store/serverRecord';
import { expansionName, isClassicClient } from '../page/serverDisplay';
import { ServerActions, type ServerActionHandlers } from './ServerActions';

export interface ServerCardProps extends ServerActionHandlers {
  server: ServerRecord;
  cardKey: string;
  pinned: boolean;
  menuOpen: boolean;
  onToggleMenu: () => void;
  onClick?: (e: MouseEvent<HTMLElement>) => void;
  onContextMenu?: (e: MouseEvent<HTMLElement>) => void;
  onPointerDown?: (e: PointerEvent<HTMLElement>) => void;
  floating?: boolean;
}

export function ServerCardBody({ server, pinned }: { server: ServerRecord; pinned: boolean }) {
  const { t } = useTranslation();
  const classic = isClassicClient(server);
  return (
    <>
      <img
        className="server-card-logo"
        src={server.s_image || DEFAULT_IMAGE}
        alt=""
        draggable={false}
        onError={(e) => {
          if (!e.currentTarget.src.endsWith(DEFAULT_IMAGE)) e.currentTarget.src = DEFAULT_IMAGE;
        }}
      />
      <div className="server-card-text">
        <div className="server-card-name">{server.s_name || t('servers.unnamedServer')}</div>
        <div className="server-card-meta">
          <span className={`badge ${classic ? 'text-bg-warning' : 'text-bg-secondary'}`}>{classic ? t('servers.clientClassic') : t('servers.clientDefault')}</span>
          <span className="server-card-expansion">{expansionName(server.s_version) ?? t('servers.expansionUnknown')}</span>
        </div>
      </div>
      {pinned && <i className="bi bi-pin-angle-fill server-card-pin" title={t('servers.pinned')} aria-label={t('servers.pinned')} />}
    </>
  );
}

export const ServerCard = forwardRef<HTMLLIElement, ServerCardProps>(function ServerCard(
  { server, cardKey, pinned, menuOpen, onToggleMenu, onClick, onContextMenu, onPointerDown, floating, ...actions },
  ref,
) {
  const { t } = useTranslation();
  // The servers page closes the menu for a press elsewhere; Escape closes it here.
  useLayer(menuOpen, { onClose: onToggleMenu });
  return (
    <li
      ref={ref}
      className={`server-card${floating ? ' server-card-floating' : ''}`}
      data-testid={floating ? undefined : 'server-card'}
      data-server-id={server.s_id}
      data-card-key={floating ? undefined : cardKey}
      onClick={onClick}
      onContextMenu={onContextMenu}
      onPointerDown={onPointerDown}
    >
      <ServerCardBody server={server} pinned={pinned} />
      <div className="server-card-menu" data-card-menu>
        <button
          type="button"
          className="btn btn-sm btn-link server-card-menu-toggle"
          aria-label={t('servers.serverMenu')}
          aria-expanded={menuOpen}
          data-testid="server-card-menu"
          onClick={onToggleMenu}
        >
          <i className="bi bi-three-dots-vertical" />
        </button>
        {menuOpen && (
          <div className="dropdown-menu dropdown-menu-end show server-dropdown">
            <ServerActions pinned={pinned} {...actions} />
          </div>
        )}
      </div>
    </li>
  );
});
