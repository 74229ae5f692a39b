import { describe, expect, it } from 'vitest';
import { challengeFor, createPkcePair } from './pkce';

// RFC 7636, Appendix B.
const RFC_BYTES = [
  116, 24, 223, 180, 151, 153, 224, 37, 79, 250, 96, 125, 216, 173, 187, 186, 22, 212, 37, 77, 105, 214, 191, 240, 91, 88, 5, 88, 83,
  132, 141, 121,
];
const RFC_VERIFIER = 'dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk';
const RFC_CHALLENGE = 'E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM';

describe('code challenge pair', () => {
  it('matches the published S256 example', async () => {
    const pair = await createPkcePair((bytes) => {
      bytes.set(RFC_BYTES);
      return bytes;
    });
    expect(pair).toEqual({ verifier: RFC_VERIFIER, challenge: RFC_CHALLENGE });
    expect(await challengeFor(RFC_VERIFIER)).toBe(RFC_CHALLENGE);
  });

  it('draws 32 fresh bytes each time and encodes them without padding', async () => {
    const sizes: number[] = [];
    const a = await createPkcePair((bytes) => {
      sizes.push(bytes.length);
      return crypto.getRandomValues(bytes);
    });
    const b = await createPkcePair();
    expect(sizes).toEqual([32]);
    for (const pair of [a, b]) {
      expect(pair.verifier).toMatch(/^[A-Za-z0-9_-]{43}$/);
      expect(pair.challenge).toMatch(/^[A-Za-z0-9_-]{43}$/);
    }
    expect(a.verifier).not.toBe(b.verifier);
  });
});
