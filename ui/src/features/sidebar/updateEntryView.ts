// What the sidebar's update entry says and does for each update status.
import type { UpdateSnapshot } from '../updates/AppUpdateController';

type Translate = (key: string, params?: Record<string, unknown>) => string;

export interface UpdateEntryView {
  label: string;
  // Shown on hover; in the collapsed sidebar it stands for the label.
  tooltip: string;
  action: 'install' | 'retry' | null;
  icon: string;
}

const LABELS = {
  downloading: 'sidebarNav.updateDownloading',
  ready: 'sidebarNav.updateReady',
  installing: 'sidebarNav.updateInstalling',
  error: 'sidebarNav.updateFailed',
  source: 'sidebarNav.updateFromSource',
} as const;

// Nothing while no update is known.
export function updateEntryView({ status, version }: Pick<UpdateSnapshot, 'status' | 'version'>, t: Translate): UpdateEntryView | null {
  if (status === 'idle') return null;
  const label = t(LABELS[status]);
  if (status === 'source') return { label, tooltip: t('sidebarNav.updateFromSourceHint', { version }), action: null, icon: 'bi-info-circle' };
  const tooltip = status === 'ready' ? t('sidebarNav.updateAvailable') : label;
  const action = status === 'ready' ? 'install' : status === 'error' ? 'retry' : null;
  return { label, tooltip, action, icon: 'bi-bell' };
}
