// The settings page edits preferences that the background updates and the Browse tab own; their
// storage and change events live with their owners.
import { silentUpdateIntervals, type IntervalId } from '../../engine/silent-updates/settings';

export {
  getSilentUpdatesIntervalId,
  isSilentUpdatesEnabled,
  setSilentUpdatesEnabled,
  setSilentUpdatesInterval,
} from '../../engine/silent-updates/settings';
export { getBrowsePaginationMode, setBrowsePaginationMode } from '../addons/BrowsePreferences';
export type { PaginationMode as BrowsePaginationMode } from '../addons/BrowsePreferences';

export const SILENT_UPDATE_INTERVALS: readonly IntervalId[] = silentUpdateIntervals.map((option) => option.id);
export type SilentUpdateInterval = IntervalId;
