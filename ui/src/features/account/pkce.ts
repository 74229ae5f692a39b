// Code-challenge pair of the desktop sign-in (the S256 method).
import { bytesToBase64 } from '../../bridge/base64';

export interface PkcePair {
  verifier: string;
  challenge: string;
}

export type RandomSource = (bytes: Uint8Array) => Uint8Array;

const secureRandom: RandomSource = (bytes) => crypto.getRandomValues(bytes);

export function base64Url(bytes: Uint8Array): string {
  return bytesToBase64(bytes).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

export async function challengeFor(verifier: string): Promise<string> {
  const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(verifier));
  return base64Url(new Uint8Array(digest));
}

export async function createPkcePair(random: RandomSource = secureRandom): Promise<PkcePair> {
  const verifier = base64Url(random(new Uint8Array(32)));
  return { verifier, challenge: await challengeFor(verifier) };
}
