// The sidebar preferences kept under "sidebarSettings" and the width they give the sidebar.
export type AnimationSpeed = 'slow' | 'default' | 'none';

export interface SidebarSettings {
  showPinnedServers: boolean;
  showServerLogos: boolean;
  compactMode: boolean;
  autoHide: boolean;
  animationSpeed: AnimationSpeed;
}

export const SIDEBAR_SETTINGS_KEY = 'sidebarSettings';
export const SIDEBAR_SETTINGS_EVENT = 'sidebarSettingsChanged';
export const COLLAPSED_WIDTH = 65;
export const EXPANDED_WIDTH = 250;

export const DEFAULT_SIDEBAR_SETTINGS: Readonly<SidebarSettings> = Object.freeze({
  showPinnedServers: true,
  showServerLogos: true,
  compactMode: true,
  autoHide: false,
  animationSpeed: 'default',
});

const SPEEDS: readonly AnimationSpeed[] = ['slow', 'default', 'none'];
const BOOLEAN_KEYS = ['showPinnedServers', 'showServerLogos', 'compactMode', 'autoHide'] as const;

// Stored (or sent) keys override the current values one by one; values of the wrong kind are ignored.
export function mergeSidebarSettings(base: SidebarSettings, patch: unknown): SidebarSettings {
  const out = { ...base };
  if (typeof patch !== 'object' || patch === null) return out;
  const p = patch as Record<string, unknown>;
  for (const key of BOOLEAN_KEYS) if (typeof p[key] === 'boolean') out[key] = p[key] as boolean;
  if (SPEEDS.includes(p.animationSpeed as AnimationSpeed)) out.animationSpeed = p.animationSpeed as AnimationSpeed;
  return out;
}

export function readSidebarSettings(storage: Pick<Storage, 'getItem'> | null | undefined): SidebarSettings {
  try {
    const raw = storage?.getItem(SIDEBAR_SETTINGS_KEY);
    return raw ? mergeSidebarSettings(DEFAULT_SIDEBAR_SETTINGS, JSON.parse(raw)) : { ...DEFAULT_SIDEBAR_SETTINGS };
  } catch (error) {
    console.error('Error loading sidebar settings:', error);
    return { ...DEFAULT_SIDEBAR_SETTINGS };
  }
}

export interface SidebarLayout {
  expanded: boolean;
  autoHideCollapsed: boolean;
  width: number;
}

export function sidebarLayout(settings: Pick<SidebarSettings, 'compactMode' | 'autoHide'>, hovered: boolean): SidebarLayout {
  const autoHideCollapsed = !settings.compactMode && settings.autoHide && !hovered;
  const expanded = !settings.compactMode && !autoHideCollapsed;
  return { expanded, autoHideCollapsed, width: expanded ? EXPANDED_WIDTH : COLLAPSED_WIDTH };
}

export function transitionSeconds(speed: AnimationSpeed): number {
  return speed === 'slow' ? 0.6 : speed === 'none' ? 0 : 0.3;
}
