// Small SVG drawing helpers for the project's own pictures: seeded randomness, ridges by midpoint
// displacement, skies, stars, mist and trees. `scene` binds the ones that need the picture's size.

export function rng(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

export const f = (n) => (Math.round(n * 10) / 10).toString();

export const ridgeAt = (pts, x) => {
  for (let i = 0; i < pts.length - 1; i++) {
    const [x1, y1] = pts[i];
    const [x2, y2] = pts[i + 1];
    if (x >= x1 && x <= x2) return y1 + ((y2 - y1) * (x - x1)) / (x2 - x1 || 1);
  }
  return pts[pts.length - 1][1];
};

export const linear = (id, stops, x2 = 0, y2 = 1) =>
  `<linearGradient id="${id}" x1="0" y1="0" x2="${x2}" y2="${y2}">${stops
    .map(([o, c, a = 1]) => `<stop offset="${o}" stop-color="${c}"${a < 1 ? ` stop-opacity="${a}"` : ''}/>`)
    .join('')}</linearGradient>`;
export const radial = (id, stops) =>
  `<radialGradient id="${id}">${stops.map(([o, c, a = 1]) => `<stop offset="${o}" stop-color="${c}" stop-opacity="${a}"/>`).join('')}</radialGradient>`;

export const glow = (id, cx, cy, r) => `<circle cx="${cx}" cy="${cy}" r="${r}" fill="url(#${id})"/>`;

export function pines(rand, ridge, from, to, size, colour, density = 7) {
  let out = '';
  for (let x = from; x < to; x += density * (0.6 + rand() * 0.8)) {
    const h = size * (0.7 + rand() * 0.6);
    const y = ridgeAt(ridge, x) + 4;
    const w = h * 0.32;
    out += `<path d="M${f(x)} ${f(y - h)}L${f(x + w * 0.55)} ${f(y - h * 0.55)}L${f(x + w * 0.3)} ${f(y - h * 0.55)}L${f(x + w)} ${f(y)}L${f(x - w)} ${f(y)}L${f(x - w * 0.3)} ${f(y - h * 0.55)}L${f(x - w * 0.55)} ${f(y - h * 0.55)}Z"/>`;
  }
  return `<g fill="${colour}">${out}</g>`;
}

export function roundTrees(rand, ridge, from, to, size, colour) {
  let out = '';
  for (let x = from; x < to; x += size * (0.7 + rand() * 0.7)) {
    const r = size * (0.5 + rand() * 0.4);
    const y = ridgeAt(ridge, x);
    out += `<circle cx="${f(x)}" cy="${f(y - r * 0.6)}" r="${f(r)}"/>`;
  }
  return `<g fill="${colour}">${out}</g>`;
}

// The helpers that draw across the whole picture, for one of `width` x `height`; `aspect` is the
// SVG's preserveAspectRatio.
export function scene(W, H, aspect = 'xMidYMax slice') {
  // A ridge line by midpoint displacement, from x = -10 to W + 10, as [x, y] points.
  function ridgePoints(rand, base, height, roughness, steps = 6, peaks = []) {
    let pts = [
      [-10, base - rand() * height * 0.5],
      [W + 10, base - rand() * height * 0.5],
    ];
    let spread = height;
    for (let i = 0; i < steps; i++) {
      const next = [];
      for (let j = 0; j < pts.length - 1; j++) {
        const [x1, y1] = pts[j];
        const [x2, y2] = pts[j + 1];
        next.push(pts[j], [(x1 + x2) / 2, (y1 + y2) / 2 + (rand() - 0.5) * spread]);
      }
      next.push(pts[pts.length - 1]);
      pts = next;
      spread *= roughness;
    }
    // Raised points make peaks where the picture wants them.
    for (const [px, lift, width] of peaks) {
      pts = pts.map(([x, y]) => [x, y - lift * Math.max(0, 1 - Math.abs(x - px) / width)]);
    }
    return pts;
  }

  const ridgePath = (pts, bottom = H) => `M${pts.map(([x, y]) => `${f(x)} ${f(y)}`).join('L')}L${W + 10} ${bottom}L-10 ${bottom}Z`;

  function stars(rand, count, top, bottom, colour = '#ffffff') {
    let out = '';
    for (let i = 0; i < count; i++) {
      const r = rand() < 0.12 ? 1.3 : 0.4 + rand() * 0.6;
      out += `<circle cx="${f(rand() * W)}" cy="${f(top + rand() * (bottom - top))}" r="${f(r)}" fill="${colour}" opacity="${f(0.3 + rand() * 0.7)}"/>`;
    }
    return out;
  }

  function mist(id, y, height, colour, opacity) {
    return `${linear(id, [[0, colour, 0], [0.5, colour, opacity], [1, colour, 0]])}<rect x="0" y="${y}" width="${W}" height="${height}" fill="url(#${id})"/>`;
  }

  const svg = (defs, body) =>
    `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 ${W} ${H}" width="${W}" height="${H}" preserveAspectRatio="${aspect}"><defs>${defs}</defs>${body}</svg>\n`;

  const sky = (id, stops) => [linear(id, stops), `<rect width="${W}" height="${H}" fill="url(#${id})"/>`];
  return { ridgePoints, ridgePath, stars, mist, svg, sky };
}
