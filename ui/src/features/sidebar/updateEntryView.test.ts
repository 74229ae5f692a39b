import { describe, expect, it } from 'vitest';
import { translate } from '../../i18n/translate';
import type { UpdateStatus } from '../updates/AppUpdateController';
import { updateEntryView, type UpdateEntryView } from './updateEntryView';

const t = (key: string, params?: Record<string, unknown>) => translate('en', key, params);

describe('the sidebar update entry', () => {
  it.each<[UpdateStatus, UpdateEntryView | null]>([
    ['idle', null],
    ['downloading', { label: 'Downloading update...', tooltip: 'Downloading update...', action: null, icon: 'bi-bell' }],
    ['ready', { label: 'Restart to update', tooltip: 'New version is available! Click here to update.', action: 'install', icon: 'bi-bell' }],
    ['installing', { label: 'Restarting...', tooltip: 'Restarting...', action: null, icon: 'bi-bell' }],
    ['error', { label: 'Update failed. Click to retry', tooltip: 'Update failed. Click to retry', action: 'retry', icon: 'bi-bell' }],
    // A copy no package installed: information about the newer version, nothing to retry.
    [
      'source',
      {
        label: 'Update from source',
        tooltip: 'Version 2.1.0 is available. This copy was not installed from a package: update it from its source.',
        action: null,
        icon: 'bi-info-circle',
      },
    ],
  ])('%s', (status, view) => {
    expect(updateEntryView({ status, version: '2.1.0' }, t)).toEqual(view);
  });
});
