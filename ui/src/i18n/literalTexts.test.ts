// A text the string tables hold must reach the screen through its key, or a chosen language never
// reaches it. This walks the page's sources and fails on any toast, label or markup text written as
// a bare literal whose words the English table already holds, and on any aria-label or toast message
// written as a literal that no key holds and that is not listed as English-only.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';
import ts from 'typescript';
import { describe, expect, it } from 'vitest';
import en from './strings/en';
import type { StringTree } from './types';

const SRC = join(import.meta.dirname, '..');

// Texts the page shows in English in every language: product and service names, and texts that no
// key holds, which are given only in English.
const ENGLISH_ONLY = new Set<string>([
  'Kestrova',
  'GitHub',
  'CurseForge',
  'English',
  'Failed to delete {{name}}: {{message}}',
  '{{name}} updated successfully!',
  'Failed to update {{name}}: {{message}}',
  'Successfully changed {{name}} to version {{version}}',
  'Failed to change addon version: {{message}}',
  'Failed to import addons. Invalid export code.',
  'Switch',
  'CurseForge URL not available',
  'URL not available',
  'Failed to load categories',
  'Failed to fetch addons: {{message}}',
  'No addon selected for deletion',
  'Game directory is not configured',
]);

// Texts a key holds that stay English where they are written: values kept in files, records and
// storage, errors raised to a caller, and names the page fixes in English.
const KEPT_AS_WRITTEN: Record<string, string[]> = {
  'app/DefaultRoute.tsx': ['Servers Page'],
  'engine/classic/ClassicInstaller.ts': ['Unknown'],
  'engine/classic/ClassicTracking.ts': ['Unknown', 'Unknown Addon'],
  'engine/downloads/DownloadsStore.ts': ['Unknown'],
  'engine/install/AddonInstallEngine.ts': ['Invalid game directory.', 'Unknown Addon'],
  'features/account/user.ts': ['Guest User'],
  'features/servers/page/pinToggle.ts': ['Unnamed Server'],
  'features/classic/browseEntry.ts': ['Classic'],
  'features/servers/game/expansions.ts': ['Default', 'Classic'],
  // The game's own realm-list commands.
  'features/servers/game/realmlistText.ts': ['set portal', 'set realmlist'],
  'features/servers/dialogs/EditServerModal.tsx': ['SET portal', 'set realmlist'],
};

// Text → its first key; or, with byKey, key → text.
function englishTexts(tree: StringTree, prefix = '', out = new Map<string, string>(), byKey = false): Map<string, string> {
  for (const [name, value] of Object.entries(tree)) {
    const key = prefix ? `${prefix}.${name}` : name;
    if (typeof value !== 'string') englishTexts(value, key, out, byKey);
    else if (byKey) out.set(key, value);
    else if (!out.has(value)) out.set(value, key);
  }
  return out;
}

function sourceFiles(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return name === 'strings' || name === 'test' ? [] : sourceFiles(path);
    return /\.tsx?$/.test(name) && !/\.test\.tsx?$/.test(name) && !name.endsWith('.d.ts') ? [path] : [];
  });
}

const KEY_SHAPE = /^[a-zA-Z][\w.-]*$/;

// An expression that names a key: 'a.key', `a.${part}`, or either of two keys.
function isKeyExpression(node: ts.Node | undefined): boolean {
  if (!node) return false;
  if (ts.isStringLiteralLike(node)) return KEY_SHAPE.test(node.text);
  if (ts.isTemplateExpression(node)) return /^[a-zA-Z][\w.]*\.$/.test(node.head.text);
  if (ts.isConditionalExpression(node)) return isKeyExpression(node.whenTrue) && isKeyExpression(node.whenFalse);
  if (ts.isParenthesizedExpression(node)) return isKeyExpression(node.expression);
  return false;
}

const isDottedKey = (node: ts.Node | undefined): boolean => !!node && ts.isStringLiteralLike(node) && node.text.includes('.') && KEY_SHAPE.test(node.text);

// The literal is the English fallback of a keyed lookup: tr('some.key', 'Text', …), step('key', 'Text'),
// { key: 'some.key', english: 'Text' }, ['some.key', 'Text'].
function isKeyedFallback(node: ts.Node): boolean {
  let at: ts.Node = node;
  while (at.parent && (ts.isConditionalExpression(at.parent) || ts.isParenthesizedExpression(at.parent))) at = at.parent;
  const parent = at.parent;
  if (!parent) return false;
  if (ts.isCallExpression(parent)) {
    const index = parent.arguments.indexOf(at as ts.Expression);
    return index > 0 && parent.arguments.slice(0, index).some((a) => isKeyExpression(a));
  }
  if (ts.isPropertyAssignment(parent) && ts.isObjectLiteralExpression(parent.parent)) {
    return parent.parent.properties.some((p) => p !== parent && ts.isPropertyAssignment(p) && isDottedKey(p.initializer));
  }
  if (ts.isArrayLiteralExpression(parent)) return parent.elements.indexOf(at as ts.Expression) > 0 && isDottedKey(parent.elements[0]);
  return false;
}

// The key a keyed fallback stands beside, when it is written out: the branch of a conditional key
// that matches the fallback's branch; null when the key is built at run time or is not one.
function keyBeside(node: ts.Node): string | null {
  const branches: boolean[] = [];
  let at: ts.Node = node;
  while (at.parent && (ts.isConditionalExpression(at.parent) || ts.isParenthesizedExpression(at.parent))) {
    if (ts.isConditionalExpression(at.parent)) {
      if (at === at.parent.condition) return null;
      branches.unshift(at === at.parent.whenTrue);
    }
    at = at.parent;
  }
  const parent = at.parent;
  let key: ts.Node | undefined;
  if (parent && ts.isCallExpression(parent)) {
    const index = parent.arguments.indexOf(at as ts.Expression);
    key = parent.arguments.slice(0, index).reverse().find((a) => isKeyExpression(a));
  } else if (parent && ts.isPropertyAssignment(parent) && ts.isObjectLiteralExpression(parent.parent)) {
    // Beside a key, only these members hold its English; the others are ids, kinds and icons.
    if (!/^(english|label|title|text|message)$/.test(parent.name.getText())) return null;
    const keys = parent.parent.properties.filter((p): p is ts.PropertyAssignment => p !== parent && ts.isPropertyAssignment(p) && isDottedKey(p.initializer));
    key = keys.length === 1 ? keys[0]!.initializer : undefined;
  } else if (parent && ts.isArrayLiteralExpression(parent)) key = parent.elements[0];
  for (const branch of branches) {
    while (key && ts.isParenthesizedExpression(key)) key = key.expression;
    if (key && ts.isConditionalExpression(key)) key = branch ? key.whenTrue : key.whenFalse;
  }
  while (key && ts.isParenthesizedExpression(key)) key = key.expression;
  return key && ts.isStringLiteralLike(key) && KEY_SHAPE.test(key.text) ? key.text : null;
}

// A lookup without a key: tr(null, 'Text').
function isUnkeyedLookup(node: ts.Node): boolean {
  const call = node.parent;
  if (!call || !ts.isCallExpression(call) || call.arguments[1] !== node) return false;
  const first = call.arguments[0];
  return !!first && first.kind === ts.SyntaxKind.NullKeyword && /(^|\.)tr$/.test(calleeName(call));
}

function calleeName(call: ts.CallExpression | ts.NewExpression): string {
  const callee = call.expression;
  if (ts.isIdentifier(callee)) return callee.text;
  if (ts.isPropertyAccessExpression(callee)) return `${callee.expression.getText()}.${callee.name.text}`;
  return '';
}

// Logs, errors raised for a caller, comparisons and types are not shown texts.
function isOutsideTheScreen(node: ts.Node): boolean {
  for (let at: ts.Node | undefined = node.parent; at; at = at.parent) {
    if (ts.isCallExpression(at) && /^console\.|(^|\.)codedError$/.test(calleeName(at))) return true;
    if (ts.isNewExpression(at) || ts.isThrowStatement(at)) return true;
    if (ts.isBinaryExpression(at) && [ts.SyntaxKind.EqualsEqualsEqualsToken, ts.SyntaxKind.ExclamationEqualsEqualsToken].includes(at.operatorToken.kind)) return true;
    if (ts.isCaseClause(at) && at.expression === node) return true;
    if (ts.isLiteralTypeNode(at) || ts.isImportDeclaration(at) || ts.isExportDeclaration(at)) return true;
    if (ts.isBlock(at) || ts.isSourceFile(at)) return false;
  }
  return false;
}

const TOAST_CALL = /(^|\.)(toast|showToast|showToastMessage)$/i;

// Where a literal reaches the screen with no key at all: an aria-label, or the message of a toast.
// A literal handed to another call on the way (a lookup, a builder) belongs to that call.
function unkeyedPlace(node: ts.Node): string | null {
  for (let at: ts.Node = node; at.parent; at = at.parent) {
    const parent: ts.Node = at.parent;
    if (ts.isJsxAttribute(parent)) return parent.name.getText() === 'aria-label' ? 'an aria-label' : null;
    if (ts.isCallExpression(parent)) return parent.arguments[0] === at && TOAST_CALL.test(calleeName(parent)) ? 'a toast' : null;
    if (ts.isStatement(parent) || ts.isFunctionLike(parent) || ts.isSourceFile(parent)) return null;
  }
  return null;
}

interface Finding {
  file: string;
  line: number;
  text: string;
  why: string;
}

interface Tables {
  texts: Map<string, string>;
  keys: Set<string>;
  // Key → its English text.
  english: Map<string, string>;
}

// Two texts of several words that differ only in letter case, ellipsis or closing stop are the same
// text: a literal written that way is a copy of the table's text that drifted.
const loose = (text: string): string => text.toLowerCase().replace(/\u2026/g, '...').replace(/[.!:]+$/, '').trim();

function withLooseTexts(texts: Map<string, string>): Map<string, string> {
  const out = new Map(texts);
  for (const [text, key] of texts) if (/\s/.test(text) && !out.has(loose(text))) out.set(loose(text), key);
  return out;
}

function findings(file: string, source: string, tables: Tables): Finding[] {
  const sf = ts.createSourceFile(file, source, ts.ScriptTarget.Latest, true, file.endsWith('.tsx') ? ts.ScriptKind.TSX : ts.ScriptKind.TS);
  const name = relative(SRC, file);
  const found: Finding[] = [];
  const add = (node: ts.Node, text: string, why: string) =>
    found.push({ file: name, line: sf.getLineAndCharacterOfPosition(node.getStart()).line + 1, text, why });
  const check = (node: ts.Node, raw: string, unkeyed: boolean) => {
    const text = raw.replace(/\s+/g, ' ').trim();
    if (!/\p{L}/u.test(text) || ENGLISH_ONLY.has(text) || KEPT_AS_WRITTEN[name]?.includes(text)) return;
    if (isDottedKey(node) && tables.keys.has(text)) return;
    const key = tables.texts.get(text) ?? (/\s/.test(text) ? tables.texts.get(loose(text)) : undefined);
    const place = unkeyedPlace(node);
    if (key) add(node, text, `held by ${key}`);
    else if (unkeyed) add(node, text, 'looked up without a key and not listed as English-only');
    else if (place) add(node, text, `shown in ${place} without a key and not listed as English-only`);
  };
  const visit = (node: ts.Node) => {
    if (ts.isStringLiteral(node) || ts.isNoSubstitutionTemplateLiteral(node)) {
      const parent = node.parent;
      const isPropertyName = parent && (ts.isPropertyAssignment(parent) || ts.isPropertySignature(parent)) && parent.name === node;
      if (isDottedKey(node) && !tables.keys.has(node.text) && parent && ts.isCallExpression(parent) && parent.arguments[0] === node && /(^|\.)(t|tr)$/.test(calleeName(parent))) {
        add(node, node.text, 'is no key of the English table');
      } else if (isKeyedFallback(node)) {
        // The English beside its key says what the key says, or the page reads differently without a table.
        // Ids, kinds and icons beside a key are single lower-case words; English has a blank or a capital.
        const key = keyBeside(node);
        const english = key ? tables.english.get(key) : undefined;
        const text = node.text.replace(/\s+/g, ' ').trim();
        const prose = /\s/.test(text) || /\p{Lu}/u.test(text);
        if (prose && english !== undefined && english.replace(/\s+/g, ' ').trim() !== text) add(node, text, `stands beside ${key}, which holds "${english}"`);
      } else if (!isPropertyName && !isOutsideTheScreen(node)) check(node, node.text, isUnkeyedLookup(node));
    } else if (ts.isTemplateExpression(node) && !isOutsideTheScreen(node)) {
      // `Select ${name}`: its own words, the substitutions written as {{}}.
      const words = [node.head.text, ...node.templateSpans.map((span) => span.literal.text)].join('{{}}');
      if (unkeyedPlace(node)) check(node, words, false);
    } else if (ts.isJsxText(node)) {
      check(node, node.text, false);
    }
    ts.forEachChild(node, visit);
  };
  visit(sf);
  return found;
}

describe('texts with a key', () => {
  const byKey = englishTexts(en, '', new Map(), true);
  const tables: Tables = { texts: withLooseTexts(englishTexts(en)), keys: new Set(byKey.keys()), english: byKey };

  it('are never written as literals in the page', () => {
    const all = sourceFiles(SRC).flatMap((file) => findings(file, readFileSync(file, 'utf8'), tables));
    expect(all.map((f) => `${f.file}:${f.line} "${f.text}" ${f.why}`)).toEqual([]);
  });

  it('catch a toast, a lookup without a key, markup and a label, and let keyed lookups, logs and errors pass', () => {
    const fixture = [
      "toast('Your addon was installed!', 'success');",
      "toast(tr(null, 'Your addon was installed!'), 'success');",
      "toast(tr(null, 'A text no table holds'), 'danger');",
      "toast(tr('toasts.addonInstalled', 'Your addon was installed!'), 'success');",
      "toast(tr('toasts.noSuchKey', 'Something'), 'success');",
      "console.warn('Your addon was installed!');",
      "throw new Error('Invalid game directory.');",
      'const a = <button title="Cancel">Cancel</button>;',
      "const b = <button>{t('common.cancel')}</button>;",
      "if (x === 'Unknown') {}",
      "const c = { label: 'All Mods' };",
      "join(', ') + '.';",
    ].join('\n');
    const found = findings(join(SRC, 'fixture.tsx'), fixture, tables).map((f) => `${f.line}:${f.text}`);
    expect(found).toEqual(['1:Your addon was installed!', '2:Your addon was installed!', '3:A text no table holds', '5:toasts.noSuchKey', '8:Cancel', '8:Cancel', '11:All Mods']);
  });

  // The English beside a key is what the page shows wherever no table answers; it must be the key's.
  it('catch English beside a key that holds other English, and let ids, kinds and matching English pass', () => {
    const fixture = [
      "toast(tr('toasts.addonInstalled', 'Your addon is in place!'), 'success');",
      "const n = { key: 'toasts.failedToDeleteSelectedAddons', english: 'Failed to delete the selected addons.', kind: 'danger' };",
      "toast(tr(on ? 'common.yes' : 'common.no', on ? 'Yes' : 'Nope'));",
      "toast(text(deps, 'toasts.failedToDeleteAddons', 'Failed to delete the addons.'), 'danger');",
      "const o = ['toasts.addonInstalled', 'Installed!'];",
      "toast(tr('toasts.addonInstalled', 'Your addon was installed!'), 'success');",
      "this.deps.toast('toasts.fillAllRequiredFields', 'danger');",
      "const p = { id: 'setupManager', labelKey: 'settings.setupManager', icon: 'bi-arrow-left-right' };",
      "const q = { key: 'toasts.failedToDeleteSelectedAddons', english: 'Failed to delete selected addons.', kind: 'danger' };",
    ].join('\n');
    const found = findings(join(SRC, 'fixture.tsx'), fixture, tables).map((f) => `${f.line}:${f.text}`);
    expect(found).toEqual(['1:Your addon is in place!', '2:Failed to delete the selected addons.', '3:Nope', '4:Failed to delete the addons.', '5:Installed!']);
  });

  // Texts no table holds yet reach the screen all the same through an aria-label or a toast.
  it('catch aria-labels and toast messages written as literals, and let keyed ones pass', () => {
    const fixture = [
      'const a = <button aria-label="Scroll far left" />;',
      'const b = <input aria-label={`Pick ${name}`} />;',
      "const c = <input aria-label={tr('addons.selectAll', 'Select all')} />;",
      "seams.showToastMessage(args.custom ?? 'Something broke here', 'danger');",
      "ctx.toast(ok ? 'All fine now' : tr('common.error', 'Error'), 'info');",
      "this.deps.toast('toasts.fillAllRequiredFields', 'danger');",
      "toast('Kestrova', 'info');",
      "console.warn('Something broke here');",
      'const d = <div title="Not a label here" />;',
    ].join('\n');
    const found = findings(join(SRC, 'fixture.tsx'), fixture, tables).map((f) => `${f.line}:${f.text}`);
    expect(found).toEqual(['1:Scroll far left', '2:Pick {{}}', '4:Something broke here', '5:All fine now']);
  });

  // The delete texts of the default page's engine, as they were written before they took their keys.
  it('catch the delete texts written as literals', () => {
    const fixture = [
      "ctx.showToastMessage('No folders found to delete.', 'warning');",
      "reportFailure(ctx, error, 'Cannot delete addon(s): a permission error occurred.', 'Failed to delete selected addons.');",
      "reportFailure(ctx, error, 'Cannot delete addon(s): a permission error occurred.', 'Failed to delete addon(s).');",
    ].join('\n');
    const found = findings(join(SRC, 'fixture.ts'), fixture, tables).map((f) => `${f.line}:${f.text}`);
    expect(found).toEqual([
      '1:No folders found to delete.',
      '2:Cannot delete addon(s): a permission error occurred.',
      '2:Failed to delete selected addons.',
      '3:Cannot delete addon(s): a permission error occurred.',
      '3:Failed to delete addon(s).',
    ]);
  });
});
