// CurseForge's category answer as one option list: each parent followed by its children.
export interface CategoryOption {
  value: number;
  label: string;
}

export function categoryOptions(answer: unknown): CategoryOption[] {
  const a = (answer ?? {}) as { parentCategories?: CategoryOption[]; childCategories?: Record<string, CategoryOption[]> };
  const out: CategoryOption[] = [];
  for (const p of Array.isArray(a.parentCategories) ? a.parentCategories : []) {
    out.push({ value: Number(p.value), label: String(p.label) });
    for (const c of a.childCategories?.[String(p.value)] ?? []) out.push({ value: Number(c.value), label: `— ${String(c.label)}` });
  }
  return out;
}
