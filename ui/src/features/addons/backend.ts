// The page's backend requests, through the shared axios instance (whose transport is http_request).
import axios from 'axios';
import { AppConfig } from '../../bridge/appConfig';
import { nativeBridge } from '../../bridge/facade';
import { normalizeCatalogAddon } from '../../engine/catalog/records';
import type { CatalogAddon } from '../../engine/catalog/types';
import { SEARCH_TIMEOUT_MS } from './logic/search';
import { decodeEntities } from './logic/text';

const base = async () => String(await AppConfig.getBackendUrl()).replace(/\/+$/, '');

export async function fetchAddonById(expansion: string, id: number | string): Promise<CatalogAddon> {
  const answer = await axios.get(`${await base()}/wp-json/wp/v2/${expansion}-addons/${id}`);
  const addon = normalizeCatalogAddon(answer.data);
  if (!addon) throw new Error(`Addon ${id} is not a valid catalogue record`);
  return addon;
}

export interface PublicUser {
  id?: number;
  display_name?: string;
  avatar_url?: string;
}

export async function fetchPublicUser(id: number | string): Promise<PublicUser> {
  return (await axios.get(`${await base()}/wp-json/wp/v2/public-user-info/${id}`)).data as PublicUser;
}

export async function fetchCategories(expansion: string): Promise<Array<{ value: string; label: string }>> {
  const answer = await axios.get(`${await base()}/wp-json/wp/v2/${expansion}-addon-categories`);
  const list = Array.isArray(answer.data) ? (answer.data as Array<Record<string, unknown>>) : [];
  return list.map((c) => ({ value: String(c['value'] ?? c['id'] ?? ''), label: decodeEntities(String(c['label'] ?? c['name'] ?? '')) }));
}

export async function searchNested(params: Record<string, unknown>, signal?: AbortSignal): Promise<unknown> {
  const answer = await axios.get(`${await base()}/wp-json/wp/v2/addons/search-nested`, { params, timeout: SEARCH_TIMEOUT_MS, ...(signal ? { signal } : {}) });
  return answer.data;
}

export async function fetchServerPage(page: number): Promise<{ data: unknown[]; totalPages: number }> {
  const answer = await axios.get(`${await base()}/wp-json/wp/v2/server?_embed=wp:featuredmedia&per_page=20&page=${page}`);
  const total = Number.parseInt(String((answer.headers as Record<string, unknown>)?.['x-wp-totalpages'] ?? '1'), 10);
  return { data: Array.isArray(answer.data) ? answer.data : [], totalPages: Number.isFinite(total) && total > 0 ? total : 1 };
}

export async function countUninstall(addonId: unknown, postType: unknown): Promise<void> {
  try {
    const body = new URLSearchParams({ action: 'increment_addon_uninstall', addon_id: String(addonId), post_type: String(postType ?? '') });
    await axios.post(`${await base()}/wp-admin/admin-ajax.php`, body.toString(), { headers: { 'Content-Type': 'application/x-www-form-urlencoded' } });
  } catch (error) {
    console.error('Error updating uninstall stats for addon', addonId, error);
  }
}

export type ReportOutcome = 'sent' | 'no-token' | 'failed';

export async function submitReport(body: unknown): Promise<ReportOutcome> {
  let token = '';
  try {
    const answer = (await nativeBridge.retrieveToken()) as { success?: boolean; token?: string } | null;
    token = answer?.success && answer.token ? answer.token : '';
  } catch {
    token = '';
  }
  if (!token) return 'no-token';
  try {
    await axios.post(`${await base()}/wp-json/wp/v2/addon-reports`, body, { headers: { Authorization: `Bearer ${token}` } });
    return 'sent';
  } catch (error) {
    console.error('Failed to submit report:', error);
    return 'failed';
  }
}
