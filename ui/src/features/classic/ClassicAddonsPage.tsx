import type { AddonPageProps } from '../addons/addonPageProps';

// The addons page of classic clients; its tabs are filled in by the CurseForge work.
export default function ClassicAddonsPage({ activeTab }: AddonPageProps) {
  return <div className="classic-addons-page" data-testid="classic-addons-page" data-tab={activeTab} />;
}
