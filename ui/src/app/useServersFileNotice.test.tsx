import { cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { preloadLanguage } from '../i18n/translate';
import { TranslationProvider, useTranslation } from '../i18n/TranslationProvider';
import { reportSetAside } from '../features/servers/store/setAsideNotices';
import type { ShowToast } from './toasts/Toasts';
import { useServersFileNotice } from './useServersFileNotice';

function Notices({ showToast }: { showToast: ShowToast }) {
  const { t } = useTranslation();
  useServersFileNotice(t, showToast);
  return null;
}

afterEach(cleanup);

describe('the notice of a servers list set aside', () => {
  it('tells where the list went, in the chosen language, also for a list read before the page was up', async () => {
    await preloadLanguage('de');
    reportSetAside('/home/me/.local/share/com.kestrova.app/servers/guest/servers.broken-1.json');
    const showToast = vi.fn(() => '');
    const { unmount } = render(
      <TranslationProvider initial="de">
        <Notices showToast={showToast} />
      </TranslationProvider>,
    );
    expect(showToast).toHaveBeenCalledExactlyOnceWith(
      'Deine Serverliste konnte nicht gelesen werden. Sie wurde als /home/me/.local/share/com.kestrova.app/servers/guest/servers.broken-1.json aufbewahrt und eine leere Liste wurde angelegt.',
      'warning',
      expect.objectContaining({ duration: expect.any(Number) }),
    );
    unmount();
  });
});
