// Updates one server's addons in the background: the scan and the engines of the pages for
// default clients, the classic tracking records and CurseForge for classic ones.
import { translator } from '../install/types';
import { CurseForgeVersionTable } from '../curseforge/versionTable';
import type { InstalledAddonEntry, InstalledAddons } from '../scan/types';
import { findClassicUpdate, type ClassicRecord, type CurseForgeFile, type GetAddonFiles } from './classicUpdateCheck';
import { addonsNeedingUpdate, entryTitle } from './defaultSelection';
import type { PassContext, ServerResult, SilentServer, SkipReason } from './types';

const log = (...args: unknown[]) => console.log('[SilentUpdates]', ...args);

export interface ServerUpdateDeps {
  gameFolder(path: string): string;
  exists(path: string): Promise<boolean>;
  yieldToPage(): Promise<void>;
  scan(gameDir: string, server: SilentServer): Promise<InstalledAddons>;
  updateDefaultAddon(entry: InstalledAddonEntry, server: SilentServer, gameDir: string, installed: InstalledAddons, context: PassContext): Promise<boolean>;
  readClassicRecords(gameDir: string): Promise<ClassicRecord[]>;
  getAddonFiles: GetAddonFiles;
  // False when the addon was left alone (deleted or switched off while its file downloaded).
  applyClassicUpdate(record: ClassicRecord, file: CurseForgeFile, server: SilentServer, gameDir: string, target: string, context: PassContext): Promise<boolean>;
}

const skipped = (skipReason: SkipReason): ServerResult => ({ updated: 0, failed: 0, names: [], skipReason });

export class SilentServerUpdater {
  // Classic files offered without a download address fail in every pass; logged once a session.
  private readonly noDownloadUrl = new Set<string>();

  constructor(private readonly deps: ServerUpdateDeps) {}

  async update(server: SilentServer, context: PassContext): Promise<ServerResult> {
    if (context.signal.aborted) return skipped('aborted');
    const path = server.s_path || server.s_dir;
    const expansion = server.s_version;
    const name = server.s_name || expansion || translator(context.t)('common.unknown', 'Unknown');
    if (!path || !expansion) {
      log('Skipping server without path or expansion:', name);
      return skipped('missing-path-or-expansion');
    }
    let gameDir = '';
    try {
      gameDir = this.deps.gameFolder(path);
    } catch {
      gameDir = '';
    }
    if (!gameDir) return skipped('resolve-failed');
    try {
      if (!(await this.deps.exists(gameDir))) return skipped('path-missing');
    } catch {
      return skipped('path-check-failed');
    }
    try {
      return expansion.includes('-classic')
        ? await this.updateClassic(server, path, gameDir, expansion, context)
        : await this.updateDefault(server, gameDir, context);
    } catch (error) {
      console.error('[SilentUpdates] Server update failed:', name, error);
      return { updated: 0, failed: 1, names: [] };
    }
  }

  private async updateClassic(server: SilentServer, path: string, gameDir: string, expansion: string, context: PassContext): Promise<ServerResult> {
    const result: ServerResult = { updated: 0, failed: 0, names: [] };
    const table = CurseForgeVersionTable[expansion];
    for (const record of await this.deps.readClassicRecords(gameDir)) {
      if (context.signal.aborted) break;
      const title = String(record.title || record.name || record.id);
      try {
        if (record.disableUpdates === true || (record.trackingData as { disableUpdates?: unknown } | undefined)?.disableUpdates === true) continue;
        const found = await findClassicUpdate(record, table, this.deps.getAddonFiles);
        if (!found) continue;
        const key = `${record.id}:${found.file.id}`;
        if (!found.file.downloadUrl) {
          result.failed += 1;
          if (!this.noDownloadUrl.has(key)) console.error('[SilentUpdates] Classic update failed:', title, new Error('Download URL not available'));
          this.noDownloadUrl.add(key);
          continue;
        }
        if (!(await this.deps.applyClassicUpdate(record, found.file, server, path, found.target, context))) continue;
        result.updated += 1;
        result.names.push(title);
      } catch (error) {
        result.failed += 1;
        console.error('[SilentUpdates] Classic update failed:', title, error);
      } finally {
        await this.deps.yieldToPage();
      }
    }
    return result;
  }

  private async updateDefault(server: SilentServer, gameDir: string, context: PassContext): Promise<ServerResult> {
    const result: ServerResult = { updated: 0, failed: 0, names: [] };
    const installed = await this.deps.scan(gameDir, server);
    const outdated = addonsNeedingUpdate(installed);
    log(`${outdated.length} addon(s) to update on`, server.s_name || server.s_version);
    for (const entry of outdated) log('-', entryTitle(entry), entry.localVersion, '→', entry.custom_fields?.version ?? '');
    for (const entry of outdated) {
      if (context.signal.aborted) break;
      try {
        if (await this.deps.updateDefaultAddon(entry, server, gameDir, installed, context)) {
          result.updated += 1;
          result.names.push(entryTitle(entry));
        }
      } catch (error) {
        result.failed += 1;
        console.error('[SilentUpdates] Update failed:', entryTitle(entry), error);
      }
      await this.deps.yieldToPage();
    }
    return result;
  }
}
