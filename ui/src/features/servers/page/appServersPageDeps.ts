// The servers page's actions wired to the app's store, local storage and window events.
import { serversStore } from '../store/appServersStore';
import { readPinnedServers, writePinnedServers } from '../store/pinnedServers';
import type { ServersPageDeps } from './serversActions';

export const appServersPageDeps = (): ServersPageDeps => ({
  store: serversStore(),
  readPins: (user) => readPinnedServers(user),
  writePins: (user, list) => writePinnedServers(user, list),
  pinsChanged: () => window.dispatchEvent(new Event('pinnedServersUpdated')),
});
