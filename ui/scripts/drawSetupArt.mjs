// Draws the setup wizard's picture (the welcome step's right side) into public/bg-02.svg.
// Run with `node scripts/drawSetupArt.mjs` from ui/. Seeded, so the output is stable.
//
// The picture is 330 x 440, about the art column of the 780 x 540 installer window; it is
// cover-fitted and centred, and its left edge stays dark for the gradient that blends it into the
// page's black.
import { writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { f, glow, linear, pines, radial, ridgeAt, rng, scene } from './svgDrawing.mjs';

const W = 330;
const H = 440;
const OUT = join(dirname(fileURLToPath(import.meta.url)), '..', 'public', 'bg-02.svg');

const { ridgePoints, ridgePath, stars, mist, svg, sky } = scene(W, H, 'xMidYMid slice');

// A night valley under the brand's blue: a beacon tower on a cliff sends its light up into the sky,
// a moon over snowy peaks, and a still lake that mirrors both.
function setupArt() {
  const rand = rng(53);
  const [skyDef, skyRect] = sky('s', [[0, '#01030d'], [0.3, '#040b2e'], [0.55, '#0a2478'], [0.68, '#1f4fd8'], [0.74, '#6f96ff']]);
  const far = ridgePoints(rand, 268, 70, 0.58, 6, [[110, 70, 70], [250, 40, 60]]);
  const mid = ridgePoints(rand, 300, 40, 0.55, 6, [[268, 70, 70]]);
  const near = ridgePoints(rand, 402, 26, 0.5, 6);
  const lakeTop = 330;

  // Snow lies on the heights only: thick on the peaks, thinning out to nothing above `line`.
  const snow = (pts, depth, line) =>
    `<path d="M${pts.map(([x, y]) => `${f(x)} ${f(y)}`).join('L')}L${pts
      .slice()
      .reverse()
      .map(([x, y]) => `${f(x)} ${f(y + depth * Math.max(0, Math.min(1, (line - y) / 40)) * (0.4 + ((x * 7) % 10) / 12))}`)
      .join('L')}Z" fill="#c9d8ff" opacity="0.6"/>`;

  // The tower stands on the cliff's top; its light shines from the lantern room.
  const base = ridgeAt(mid, 268);
  const tower = `<g fill="#040a1f">
    <path d="M258 ${f(base + 2)}L261 ${f(base - 74)}L275 ${f(base - 74)}L278 ${f(base + 2)}Z"/>
    <rect x="256" y="${f(base - 82)}" width="24" height="8"/>
    <rect x="260" y="${f(base - 98)}" width="16" height="16"/>
    <path d="M256 ${f(base - 98)}L268 ${f(base - 114)}L280 ${f(base - 98)}Z"/>
  </g>
  <rect x="263" y="${f(base - 95)}" width="10" height="10" fill="#cfe0ff"/>
  <rect x="266" y="${f(base - 50)}" width="4" height="7" fill="#8fb0ff" opacity="0.8"/>`;
  const beam = `<path d="M268 ${f(base - 92)}L205 0L331 0Z" fill="url(#beam)"/>`;
  const lantern = glow('lamp', 268, f(base - 90), 46);

  // Ripples on the lake, and the moon and the lantern drawn again as broken streaks of light.
  let ripples = '';
  for (let y = lakeTop + 6; y < 400; y += 5 + rand() * 4) {
    const x = rand() * W;
    ripples += `<path d="M${f(x)} ${f(y)}h${f(20 + rand() * 50)}" stroke="#6f96ff" stroke-width="0.8" opacity="${f(0.15 + rand() * 0.25)}"/>`;
  }
  const streaks = (cx, colour, spread) => {
    let out = '';
    for (let y = lakeTop + 4; y < 398; y += 4 + rand() * 3) {
      const w = spread * (0.4 + rand() * 0.8) * (1 - (y - lakeTop) / 160);
      out += `<path d="M${f(cx - w / 2)} ${f(y)}h${f(w)}" stroke="${colour}" stroke-width="1.4" opacity="${f(0.35 + rand() * 0.4)}"/>`;
    }
    return out;
  };

  const defs = [
    skyDef,
    radial('moon', [[0, '#eef3ff', 1], [0.3, '#b8cbff', 0.45], [1, '#3a66ff', 0]]),
    radial('lamp', [[0, '#e6efff', 0.95], [0.35, '#6f96ff', 0.45], [1, '#004fff', 0]]),
    linear('beam', [[0, '#6f96ff', 0], [1, '#9fbaff', 0.28]], 0, 1),
    linear('g1', [[0, '#2a4aa8'], [1, '#14265e']]),
    linear('g2', [[0, '#0f1d4d'], [1, '#081233']]),
    linear('lake', [[0, '#1a3fb8'], [0.5, '#0a1a52'], [1, '#040a24']]),
  ].join('');
  return svg(
    defs,
    [
      skyRect,
      stars(rand, 110, 4, 230, '#dfe8ff'),
      beam,
      glow('moon', 120, 92, 90),
      `<circle cx="120" cy="92" r="24" fill="#eef3ff"/><circle cx="112" cy="86" r="5" fill="#cdd9f5" opacity="0.8"/><circle cx="129" cy="100" r="3.5" fill="#cdd9f5" opacity="0.8"/>`,
      `<path d="${ridgePath(far)}" fill="url(#g1)"/>`,
      snow(far, 22, 250),
      mist('m1', 262, 60, '#8fb0ff', 0.3),
      `<path d="${ridgePath(mid)}" fill="url(#g2)"/>`,
      pines(rand, mid, -5, 230, 14, '#060e2c', 7),
      tower,
      lantern,
      `<rect x="0" y="${lakeTop}" width="${W}" height="${H - lakeTop}" fill="url(#lake)"/>`,
      `<path d="M0 ${lakeTop}H${W}" stroke="#9fbaff" stroke-width="1" opacity="0.5"/>`,
      ripples,
      streaks(120, '#dfe8ff', 30),
      streaks(268, '#9fbaff', 18),
      `<path d="${ridgePath(near, H)}" fill="#020616"/>`,
      pines(rand, near, -5, 90, 46, '#01040f', 11),
      pines(rand, near, 300, 340, 40, '#01040f', 12),
    ].join(''),
  );
}

const text = setupArt();
writeFileSync(OUT, text);
console.log(`bg-02.svg ${text.length} bytes`);
