// Pieces of the addon details dialogs (catalogue and classic) that look and act the same.
import { openExternalLink } from '../../../shell/openExternalLink';
import type { Tr } from '../text';

// Progress while an install runs, else the install or reinstall button.
export function InstallAction({
  installing,
  locked,
  installed,
  onInstall,
  onReinstall,
  tr,
}: {
  installing: { step?: string; progress?: number } | null;
  locked: boolean;
  installed: boolean;
  onInstall: () => void;
  onReinstall: () => void;
  tr: Tr;
}) {
  return installing ? (
    <small>
      {installing.step} {installing.progress ?? 0}%
    </small>
  ) : (
    <button type="button" className="btn btn-primary" disabled={locked} onClick={() => (installed ? onReinstall() : onInstall())}>
      {installed ? tr('addons.reinstall', 'Reinstall') : tr('addons.install', 'Install')}
    </button>
  );
}

// The tab strip, with a Source link after the tabs when the addon has one.
export function DetailsTabs<T extends string>({
  tabs,
  active,
  onSelect,
  sourceUrl,
  tr,
}: {
  tabs: ReadonlyArray<readonly [T, string]>;
  active: T;
  onSelect: (tab: T) => void;
  sourceUrl: string;
  tr: Tr;
}) {
  return (
    <ul className="nav nav-tabs my-2">
      {tabs.map(([id, label]) => (
        <li key={id} className="nav-item">
          <button type="button" className={`nav-link ${active === id ? 'active' : ''}`} onClick={() => onSelect(id)}>
            {label}
          </button>
        </li>
      ))}
      {sourceUrl && (
        <li className="nav-item">
          <button type="button" className="nav-link" onClick={() => void openExternalLink(sourceUrl)}>
            {tr('addons.source', 'Source')}
          </button>
        </li>
      )}
    </ul>
  );
}
