import { useEffect, useState } from 'react';
import { AppSelect } from '../../components/AppSelect';
import { Modal } from '../../components/Modal';
import { useTranslation } from '../../i18n/TranslationProvider';
import type { ClientMod, ConflictRecord } from '../../engine/mods';
import { modField, normalizeMpqLetter } from '../../engine/mods';

export interface MPQLetterSelectionModalProps {
  show: boolean;
  onClose: () => void;
  onConfirm: (letter: string) => void;
  conflictingMod: ConflictRecord | null;
  currentMod: ClientMod | null;
  availableLetters: string[];
}

export default function MPQLetterSelectionModal({ show, onClose, onConfirm, currentMod, availableLetters }: MPQLetterSelectionModalProps) {
  const { t } = useTranslation();
  const [letter, setLetter] = useState<string | null>(availableLetters[0] ?? null);
  useEffect(() => setLetter(availableLetters[0] ?? null), [availableLetters, show]);
  const modLetter = currentMod ? normalizeMpqLetter(modField(currentMod, 'mpq_letter', 'client_mods_mpq_letter')) : null;
  const options = availableLetters.map((l) => ({ value: l, label: `${l} (patch-${l}.MPQ)` }));
  return (
    <Modal
      show={show}
      onClose={onClose}
      title={t('modals.mpqLetterConflict.title')}
      footer={
        <>
          <button type="button" className="btn btn-secondary" onClick={onClose}>
            {t('common.cancel')}
          </button>
          <button type="button" className="btn btn-primary" disabled={!letter} onClick={() => letter && onConfirm(letter)}>
            {t('modals.deleteConfirmation.continue')}
          </button>
        </>
      }
    >
      <p>{t('modals.mpqLetterConflict.message', { letter: modLetter ?? '?' })}</p>
      <AppSelect
        aria-label={t('modals.mpqLetterConflict.selectLetter')}
        options={options}
        value={options.find((o) => o.value === letter) ?? null}
        onChange={(o) => setLetter(o?.value ?? null)}
        placeholder={t('modals.mpqLetterConflict.placeholder')}
      />
      {letter && <p className="mt-3 mb-0">{t('modals.mpqLetterConflict.installMessage', { letter })}</p>}
    </Modal>
  );
}
