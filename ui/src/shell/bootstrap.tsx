// Page start: bridge, chrome, theme, language and the setup-mode decision, then the first render.
import { Suspense } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { App } from '../app/App';
import { lazyNamed } from '../app/lazyNamed';
import { AppConfig } from '../bridge/appConfig';
import { initNativeBridge, nativeBridge } from '../bridge/facade';
import { DownloadsProvider } from '../features/downloads/DownloadsProvider';
import { AppUpdateProvider } from '../features/updates/UpdateProvider';
import type { LanguageCode } from '../i18n/languages';
import { loadPersistedLanguage, preloadLanguage } from '../i18n/translate';
import { TranslationProvider } from '../i18n/TranslationProvider';
import { wireTitleBar } from './titleBar';

// Setup mode is the rare start: its wizard is a chunk of its own.
const SetupWizard = lazyNamed(() => import('../features/setup/SetupWizard'), 'SetupWizard');

export async function decideSetupMode(hash: string, getSetupContext: () => Promise<unknown>): Promise<boolean> {
  if (hash.replace(/^#/, '') === '/setup') return true;
  try {
    const context = await getSetupContext();
    return typeof context === 'object' && context !== null && (context as { active?: unknown }).active === true;
  } catch (error) {
    console.warn('[Kestrova] Setup mode check failed:', error);
    return false;
  }
}

export function setSetupModeChrome(on: boolean, doc: Document = document): void {
  doc.documentElement.classList.toggle('setup-mode', on);
  const name = doc.querySelector('.custom-title-bar .app-name');
  if (name) name.textContent = on ? 'Kestrova Installer' : 'Kestrova';
  if (on) doc.getElementById('loading-screen')?.remove();
}

function setPlatformClass(platform: string, doc: Document): void {
  doc.documentElement.classList.toggle('is-linux', platform === 'linux');
  doc.documentElement.classList.toggle('is-windows', platform === 'windows');
}

async function setBackground(color: string): Promise<void> {
  try {
    await nativeBridge.setWindowBackground(color);
  } catch {
    // The window keeps its configured colour.
  }
}

function applyTheme(doc: Document): void {
  try {
    localStorage.setItem('selectedTheme', 'dark');
  } catch {
    // Storage may be unavailable.
  }
  doc.documentElement.setAttribute('data-theme', 'dark');
  doc.documentElement.style.colorScheme = 'dark';
}

function renderNormal(root: Root, language: LanguageCode): void {
  setSetupModeChrome(false);
  void setBackground('#121212');
  root.render(
    <TranslationProvider initial={language}>
      <DownloadsProvider>
        <AppUpdateProvider>
          <App />
        </AppUpdateProvider>
      </DownloadsProvider>
    </TranslationProvider>,
  );
}

// Answers the root it rendered into, so a test can unmount the page it started.
export async function startRenderer(doc: Document = document): Promise<Root> {
  await initNativeBridge();
  setPlatformClass(nativeBridge.platform, doc);

  try {
    await wireTitleBar(doc);
  } catch (error) {
    console.warn('[Kestrova] Title bar native bindings unavailable:', error);
  }

  applyTheme(doc);
  void setBackground('#121212');

  await AppConfig.preloadConfig();
  const language = await loadPersistedLanguage(() => nativeBridge.getAppLanguage());
  // The chosen language's strings before the first render, so nothing shows in English first.
  await preloadLanguage(language);

  const setupMode = await decideSetupMode(window.location.hash, () => nativeBridge.getSetupContext());

  const container = doc.getElementById('root');
  if (!container) throw new Error('The page has no root element');
  const root = createRoot(container);

  if (setupMode) {
    setSetupModeChrome(true, doc);
    void setBackground('#000000');
    root.render(
      <TranslationProvider initial={language}>
        <Suspense fallback={null}>
          <SetupWizard onFinished={() => renderNormal(root, language)} />
        </Suspense>
      </TranslationProvider>,
    );
    return root;
  }
  renderNormal(root, language);
  return root;
}
