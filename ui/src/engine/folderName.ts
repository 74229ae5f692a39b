// Names that come from data (catalogue folder lists, tracking files, module names) are joined to the
// AddOns path only after this check, the same rule the native side applies: one plain component,
// never hidden, never a parent step.
export function isValidFolderName(name: unknown): name is string {
  if (typeof name !== 'string' || name === '' || name.startsWith('.')) return false;
  return !name.includes('\0') && !name.includes('..') && !/[/\\]/.test(name);
}

// Keeps the valid names and logs the others, so a bad entry is skipped rather than joined.
export function validFolderNames(names: readonly unknown[], context: string): string[] {
  const kept: string[] = [];
  for (const name of names) {
    if (isValidFolderName(name)) kept.push(name);
    else console.warn(`[Kestrova] Skipping invalid folder name from ${context}:`, name);
  }
  return kept;
}
