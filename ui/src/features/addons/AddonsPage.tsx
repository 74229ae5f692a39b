import type { AddonPageProps } from './addonPageProps';

// The addons page of default clients; its tabs are filled in by the addon catalogue work.
export default function AddonsPage({ activeTab }: AddonPageProps) {
  return <div className="addons-page" data-testid="addons-page" data-tab={activeTab} />;
}
