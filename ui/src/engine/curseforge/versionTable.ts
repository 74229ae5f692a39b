// The CurseForge game-version type and versions (newest first) of each classic expansion.
export interface CurseForgeVersionEntry {
  typeId: number;
  versions: readonly string[];
}

export const CurseForgeVersionTable: Readonly<Record<string, CurseForgeVersionEntry>> = {
  'vanilla-classic': { typeId: 67408, versions: ['1.15.7', '1.15.6', '1.15.5', '1.15.4', '1.15.3', '1.15.2', '1.15.1', '1.15.0'] },
  'tbc-classic': { typeId: 73246, versions: ['2.5.4', '2.5.3', '2.5.2', '2.5.1'] },
  'wotlk-classic': { typeId: 73713, versions: ['3.4.4', '3.4.3', '3.4.2', '3.4.1', '3.4.0'] },
  'cata-classic': { typeId: 77522, versions: ['4.4.2', '4.4.1', '4.4.0'] },
};
