import { PlaceholderPage } from '../../components/PlaceholderPage';

// The first-run wizard has its own issue; until then setup mode shows this stand-in.
export function SetupWizard(_props: { onFinish: () => void }) {
  return <PlaceholderPage title="Kestrova Installer" testId="setup-wizard" />;
}
