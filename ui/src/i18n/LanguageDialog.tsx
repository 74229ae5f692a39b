import { useRef, type CSSProperties } from 'react';
import { AppSelect, appSelectComponents } from '../components/AppSelect';
import { useLayer } from '../components/useLayer';
import { flagUrl } from './languages';
import { useTranslation } from './TranslationProvider';

interface LanguageOption {
  value: string;
  label: string;
  flagCode: string;
}

const flagStyle: CSSProperties = { width: 20, height: 15, objectFit: 'cover', marginRight: 8 };

function OptionLabel({ option }: { option: LanguageOption }) {
  return (
    <span className="d-inline-flex align-items-center">
      <img
        src={flagUrl(option.flagCode)}
        alt=""
        style={flagStyle}
        onError={(e) => {
          e.currentTarget.style.display = 'none';
        }}
      />
      {option.label}
    </span>
  );
}

export function LanguageDialog({ onClose }: { onClose: () => void }) {
  const { t, locale, changeLanguage, availableLanguages } = useTranslation();
  const current = availableLanguages.find((o) => o.value === locale) ?? availableLanguages[0];
  const content = useRef<HTMLDivElement>(null);
  useLayer(true, { onClose, ref: content, takeFocus: true });
  return (
    <div className="modal-overlay">
      <div className="modal d-block" role="dialog" aria-modal="true" aria-labelledby="language-modal-title">
        <div className="modal-dialog modal-dialog-centered">
          <div className="modal-content rounded-0 language-modal" ref={content}>
            <div className="modal-header">
              <h5 className="modal-title" id="language-modal-title">
                {t('translations.title')}
              </h5>
              <button type="button" className="btn-close" aria-label={t('common.close')} onClick={onClose} />
            </div>
            <div className="modal-body">
              <label className="form-label" htmlFor="language-select-input">
                {t('translations.selectLanguage')}
              </label>
              <AppSelect<LanguageOption>
                inputId="language-select-input"
                className="dark-select"
                options={availableLanguages}
                value={current}
                formatOptionLabel={(option) => <OptionLabel option={option} />}
                onChange={(option) => {
                  if (option) changeLanguage(option.value);
                }}
                components={{ Option: appSelectComponents.Option }}
                styles={{
                  control: (base) => ({ ...base, background: '#333333', border: '1px solid rgba(255, 255, 255, 0.1)', color: '#ffffff', boxShadow: 'none' }),
                  menu: (base) => ({ ...base, background: '#1f1f1f', border: '1px solid rgba(255, 255, 255, 0.1)' }),
                  option: (base, state) => ({
                    ...base,
                    color: '#ffffff',
                    background: state.isFocused ? '#2e2e2e' : '#1f1f1f',
                    ':active': { background: '#004fff' },
                  }),
                  placeholder: (base) => ({ ...base, color: 'rgba(255, 255, 255, 0.5)' }),
                }}
              />
            </div>
            <div className="modal-footer">
              <button type="button" className="btn btn-primary" onClick={onClose}>
                {t('common.close')}
              </button>
            </div>
          </div>
        </div>
      </div>
    </div>
  );
}
