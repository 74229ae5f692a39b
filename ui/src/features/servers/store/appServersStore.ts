// The page's one servers store, on the façade.
import { AppConfig } from '../../../bridge/appConfig';
import { nativeBridge } from '../../../bridge/facade';
import { sendWithAxios } from '../../account/backendHttp';
import { createServersStore, type ServersStore } from './serversStore';
import { reportSetAside } from './setAsideNotices';

let store: ServersStore | undefined;

export function serversStore(): ServersStore {
  const b = nativeBridge;
  return (store ??= createServersStore({
    getUserDataPath: () => b.getUserDataPath(),
    createFolder: (p) => b.createFolder(p),
    fileExists: (p) => b.fileExists(p),
    readFile: (p) => b.readFile(p),
    readBinaryFile: (p) => b.readBinaryFile(p),
    overwriteFile: (p, content) => b.overwriteFile(p, content),
    readDirAndFiles: (p) => b.readDirAndFiles(p),
    deleteFile: (p) => b.deleteFile(p),
    copyFile: (from, to) => b.copyFile(from, to),
    pathJoin: (...parts) => b.pathJoin(...parts),
    retrieveToken: () => b.retrieveToken(),
    retrieveGuestSession: () => b.retrieveGuestSession(),
    storeGuestSession: (data) => b.storeGuestSession(data),
    getBackendUrl: () => AppConfig.getBackendUrl(),
    http: sendWithAxios,
    onSetAside: reportSetAside,
  }));
}
