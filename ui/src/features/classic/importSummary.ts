// The one toast after a classic import: all installed, some installed, or none.
export function importSummary(installed: number, total: number): { key: string; english: string; kind: 'success' | 'warning' | 'danger' } {
  if (total > 0 && installed === total) return { key: 'toasts.addonsImportedSuccessfully', english: 'Addons imported successfully.', kind: 'success' };
  if (installed > 0) return { key: 'toasts.addonsImportedSuccessfully', english: 'Addons imported successfully.', kind: 'warning' };
  return { key: 'toasts.failedToImportAddons', english: 'Failed to import addons.', kind: 'danger' };
}
