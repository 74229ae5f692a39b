import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import type { LanguageCode } from '../../../i18n/languages';
import { TranslationProvider } from '../../../i18n/TranslationProvider';
import { RealmlistWriteErrorBox } from './RealmlistWriteErrorBox';
import type { RealmlistWriteError } from './editServerModel';

afterEach(cleanup);

describe('the realm-list error box of the edit dialog', () => {
  it.each<[string, LanguageCode, RealmlistWriteError, string, string]>([
    ['English', 'en', { message: 'Permission denied' }, 'Could not update realmlist', 'Failed to update realmlist file: Permission denied'],
    ['German', 'de', { message: 'Permission denied' }, 'Realmlist konnte nicht aktualisiert werden', 'Die Realmlist-Datei konnte nicht aktualisiert werden: Permission denied'],
    ['German', 'de', { message: null }, 'Realmlist konnte nicht aktualisiert werden', 'Die Realmlist-Datei konnte nicht aktualisiert werden: Unbekannter Fehler'],
    ['French', 'fr', { message: null, messageKey: 'modals.editServer.realmlistRefused' }, 'Impossible de mettre à jour la realmlist', 'Impossible de mettre à jour le fichier realmlist : La realmlist doit être un nom d’hôte avec un port facultatif.'],
  ])('speaks %s (%s) for %j', async (_name, code, error, title, detail) => {
    render(
      <TranslationProvider initial={code}>
        <RealmlistWriteErrorBox error={error} />
      </TranslationProvider>,
    );
    const box = await screen.findByRole('alert');
    await screen.findByText(title);
    expect(box.textContent).toBe(`${title}${detail}`);
  });
});
