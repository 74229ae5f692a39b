// The one reader of addon tracking files (".kestrova"). Lines end with LF or CRLF alike.
export interface TrackingInfo {
  id: number | null;
  folders: string[];
  filename: string | null;
  wordPressVersion: string | null;
  backendVersion: string | null;
  // WordPressVersion, else BackendVersion.
  version: string | null;
  updatedAt: string | null;
  gitFingerprint: string | null;
  gitRef: string | null;
  disableUpdates: boolean;
  customAddon: boolean;
  repoUrl: string | null;
  repoName: string | null;
  repoImport: boolean;
  gitHubImport: boolean;
  gitHubUrl: string | null;
}

function lines(text: string): string[] {
  return text.split(/\r?\n/);
}

// A line that begins with the key and a colon; the rest of the line, trimmed; null when absent.
export function trackingValue(text: string, key: string): string | null {
  const prefix = `${key}:`;
  for (const line of lines(text)) {
    if (line.startsWith(prefix)) return line.slice(prefix.length).trim();
  }
  return null;
}

function flag(text: string, key: string): boolean {
  return trackingValue(text, key) === 'true';
}

function blankToNull(value: string | null): string | null {
  return value === null || value === '' ? null : value;
}

// The first "ID:" anywhere in the text, then optional white space and digits.
export function trackingId(text: string): number | null {
  const m = /ID:\s*(\d+)/.exec(text);
  return m ? Number.parseInt(m[1]!, 10) : null;
}

// The first "Filename:", optional blanks and the rest of that line, kept as written.
export function trackingFilename(text: string): string | null {
  const m = /Filename:[ \t]*([^\r\n]*)/.exec(text);
  return m ? m[1]! : null;
}

export function parseGitFingerprint(text: string | null | undefined): string | undefined {
  if (typeof text !== 'string') return undefined;
  const value = trackingValue(text, 'GitFingerprint');
  return value ? value : undefined;
}

function isoDate(value: string | null): string | null {
  if (!value) return null;
  const ms = Date.parse(value);
  return Number.isNaN(ms) ? null : new Date(ms).toISOString();
}

// Marks of a repository install, current (RepoImport/RepoUrl) or older (GitHubImport/GitHubUrl).
export function isRepoTracked(text: string): boolean {
  return flag(text, 'RepoImport') || flag(text, 'GitHubImport') || trackingValue(text, 'RepoUrl') !== null || trackingValue(text, 'GitHubUrl') !== null;
}

export function readTrackingFile(raw: string): TrackingInfo {
  // The file is the addon's to edit; only text is read.
  const text = typeof raw === 'string' ? raw : '';
  const wordPressVersion = blankToNull(trackingValue(text, 'WordPressVersion'));
  const backendVersion = blankToNull(trackingValue(text, 'BackendVersion'));
  const folders = trackingValue(text, 'Folders');
  return {
    id: trackingId(text),
    folders: folders === null ? [] : folders.split(',').map((name) => name.trim()),
    filename: trackingFilename(text),
    wordPressVersion,
    backendVersion,
    version: wordPressVersion ?? backendVersion,
    updatedAt: isoDate(trackingValue(text, 'UpdatedAt')),
    gitFingerprint: blankToNull(trackingValue(text, 'GitFingerprint')),
    gitRef: blankToNull(trackingValue(text, 'GitRef')),
    disableUpdates: flag(text, 'DisableUpdates'),
    customAddon: flag(text, 'CustomAddon'),
    repoUrl: trackingValue(text, 'RepoUrl'),
    repoName: blankToNull(trackingValue(text, 'RepoName')),
    repoImport: flag(text, 'RepoImport'),
    gitHubImport: flag(text, 'GitHubImport'),
    gitHubUrl: trackingValue(text, 'GitHubUrl'),
  };
}
