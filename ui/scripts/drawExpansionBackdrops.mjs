// Draws the server page's side pictures, one landscape per expansion, into public/bgs as SVG.
// Run with `node scripts/drawExpansionBackdrops.mjs` from ui/. Seeded, so the output is stable.
//
// Each picture is 260 wide (the column's width) and 1600 tall: the scene sits in the bottom 700,
// which a 1280x720 window shows whole; taller windows show more of the sky above it, and the top
// edge is one flat colour (the first stop of each sky, repeated in servers.css) that fills even taller
// columns.
import { writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { f, glow, linear, pines, radial, ridgeAt, rng, roundTrees, scene } from './svgDrawing.mjs';

const W = 260;
const H = 1600;
const OUT = join(dirname(fileURLToPath(import.meta.url)), '..', 'public', 'bgs');

const { ridgePoints, ridgePath, stars, mist, svg, sky } = scene(W, H);

// Vanilla: a keep on a green hill at golden evening, pine woods and a river valley.
function vanilla() {
  const rand = rng(11);
  const [skyDef, skyRect] = sky('s', [[0, '#141d3b'], [0.45, '#2b3a6b'], [0.66, '#b5656a'], [0.76, '#f0b35e'], [0.84, '#ffd98a']]);
  const far = ridgePoints(rand, 1200, 90, 0.55, 6, [[70, 60, 70]]);
  const mid = ridgePoints(rand, 1300, 70, 0.5);
  const hill = ridgePoints(rand, 1380, 40, 0.45, 6, [[170, 110, 110]]);
  const near = ridgePoints(rand, 1490, 40, 0.5);
  const top = ridgeAt(hill, 170);
  const keep = `<g fill="#1c1a26">
    <rect x="138" y="${f(top - 70)}" width="64" height="80"/>
    <rect x="126" y="${f(top - 100)}" width="22" height="110"/><path d="M122 ${f(top - 100)}L137 ${f(top - 132)}L152 ${f(top - 100)}Z"/>
    <rect x="192" y="${f(top - 88)}" width="20" height="98"/><path d="M188 ${f(top - 88)}L202 ${f(top - 116)}L216 ${f(top - 88)}Z"/>
    <rect x="160" y="${f(top - 118)}" width="20" height="60"/><path d="M156 ${f(top - 118)}L170 ${f(top - 156)}L184 ${f(top - 118)}Z"/>
    ${Array.from({ length: 6 }, (_, i) => `<rect x="${140 + i * 10}" y="${f(top - 78)}" width="6" height="8"/>`).join('')}
    <path d="M170 ${f(top - 156)}V${f(top - 176)}" stroke="#1c1a26" stroke-width="1.5"/><path d="M170 ${f(top - 176)}l14 4l-14 4Z" fill="#7a2630"/>
  </g><g fill="#ffcf7a" opacity="0.85"><rect x="133" y="${f(top - 80)}" width="4" height="7"/><rect x="199" y="${f(top - 60)}" width="4" height="7"/><rect x="166" y="${f(top - 98)}" width="4" height="8"/><rect x="160" y="${f(top - 40)}" width="4" height="6"/></g>`;
  const birds = [[60, 1080], [78, 1072], [92, 1086]].map(([x, y]) => `<path d="M${x} ${y}q5 -5 10 0q5 -5 10 0" fill="none" stroke="#3b2f3f" stroke-width="1.4"/>`).join('');
  const defs = [
    skyDef,
    radial('sun', [[0, '#fff3c4', 1], [0.25, '#ffd98a', 0.9], [1, '#ffb45e', 0]]),
    linear('g1', [[0, '#6f6a8f'], [1, '#4b4f78']]),
    linear('g2', [[0, '#3f5b4e'], [1, '#2a3f3a']]),
    linear('g3', [[0, '#2f4a30'], [1, '#1d2e22']]),
  ].join('');
  return svg(
    defs,
    [
      skyRect,
      stars(rand, 60, 40, 700, '#fff8e0'),
      glow('sun', 70, 1150, 120),
      `<circle cx="70" cy="1150" r="26" fill="#fff1c2"/>`,
      birds,
      `<path d="${ridgePath(far)}" fill="url(#g1)"/>`,
      mist('m1', 1230, 90, '#ffd9a0', 0.35),
      `<path d="${ridgePath(mid)}" fill="url(#g2)"/>`,
      pines(rand, mid, -5, 265, 22, '#263d33', 9),
      `<path d="${ridgePath(hill)}" fill="url(#g3)"/>`,
      keep,
      `<path d="${ridgePath(near)}" fill="#14201a"/>`,
      pines(rand, near, -5, 265, 44, '#0f1913', 12),
    ].join(''),
  );
}

// Burning Crusade: a broken red-violet world, rocks afloat under two moons, green fire below.
function tbc() {
  const rand = rng(23);
  const [skyDef, skyRect] = sky('s', [[0, '#12081c'], [0.4, '#2c0f3a'], [0.62, '#6b1f4f'], [0.76, '#c4474a'], [0.86, '#f08a4b']]);
  const far = ridgePoints(rand, 1260, 120, 0.62, 7, [[200, 90, 50]]);
  const mid = ridgePoints(rand, 1370, 90, 0.6, 7, [[40, 70, 40]]);
  const near = ridgePoints(rand, 1500, 60, 0.55, 7);
  const island = (cx, cy, w, seed) => {
    const r = rng(seed);
    const pts = [];
    for (let i = 0; i <= 8; i++) pts.push([cx - w / 2 + (w * i) / 8, cy - r() * 5]);
    const under = [];
    for (let i = 8; i >= 0; i--) {
      const t = i / 8;
      under.push([cx - w / 2 + w * t, cy + Math.sin(Math.PI * t) * w * (0.7 + r() * 0.25) * (0.6 + r() * 0.5)]);
    }
    const d = `M${[...pts, ...under].map(([x, y]) => `${f(x)} ${f(y)}`).join('L')}Z`;
    return `<path d="${d}" fill="#2a1430"/><path d="M${f(cx - w / 2)} ${f(cy)}h${w}" stroke="#5fd18a" stroke-width="2.5" opacity="0.9"/><path d="M${f(cx - w / 2)} ${f(cy + 3)}h${w}" stroke="#2d6b45" stroke-width="2"/>`;
  };
  const cracks = `<g fill="none" stroke="#7dff6b" stroke-linecap="round">
    <path d="M20 1600L45 1560L38 1530L70 1505" stroke-width="3" opacity="0.8"/>
    <path d="M180 1600L170 1565L198 1540L190 1512" stroke-width="2.5" opacity="0.7"/>
    <path d="M120 1600L128 1575L112 1552" stroke-width="2" opacity="0.6"/></g>`;
  const defs = [
    skyDef,
    radial('moon1', [[0, '#ffe0c8', 1], [0.5, '#f2a58a', 0.5], [1, '#c4474a', 0]]),
    radial('fel', [[0, '#8dff6e', 0.55], [1, '#2b7a2b', 0]]),
    linear('g1', [[0, '#5a2148'], [1, '#3a1636']]),
    linear('g2', [[0, '#3b1232'], [1, '#240b22']]),
  ].join('');
  return svg(
    defs,
    [
      skyRect,
      stars(rand, 90, 30, 1000, '#ffd9f0'),
      glow('moon1', 180, 1000, 110),
      `<circle cx="180" cy="1000" r="44" fill="#f7c9a8"/><circle cx="168" cy="990" r="9" fill="#e8a98a" opacity="0.7"/><circle cx="196" cy="1018" r="6" fill="#e8a98a" opacity="0.7"/>`,
      `<circle cx="52" cy="930" r="16" fill="#c9b8ff" opacity="0.85"/><circle cx="47" cy="926" r="16" fill="#2c0f3a" opacity="0.55"/>`,
      island(70, 1080, 60, 3),
      island(200, 1150, 40, 5),
      island(120, 1190, 26, 9),
      `<path d="${ridgePath(far)}" fill="url(#g1)"/>`,
      mist('m1', 1270, 120, '#ff8a6a', 0.25),
      `<path d="${ridgePath(mid)}" fill="url(#g2)"/>`,
      glow('fel', 130, 1560, 150),
      `<path d="${ridgePath(near)}" fill="#170713"/>`,
      cracks,
    ].join(''),
  );
}

// Wrath: a frozen north under an aurora, a dark spire on a glacier, snow on every ridge.
function wotlk() {
  const rand = rng(37);
  const [skyDef, skyRect] = sky('s', [[0, '#040a18'], [0.45, '#0b1a3a'], [0.7, '#1d3a66'], [0.84, '#5c86b3']]);
  const far = ridgePoints(rand, 1230, 160, 0.6, 7, [[60, 120, 60], [210, 80, 50]]);
  const mid = ridgePoints(rand, 1380, 90, 0.55, 7);
  const near = ridgePoints(rand, 1510, 50, 0.5, 7);
  const aurora = [0, 1, 2]
    .map((i) => {
      const y = 780 + i * 70;
      return `<path d="M-10 ${y}C60 ${y - 80} 120 ${y + 60} 270 ${y - 40}L270 ${y + 70}C120 ${y + 150} 60 ${y + 10} -10 ${y + 90}Z" fill="url(#au${i % 2})" opacity="${0.55 - i * 0.12}"/>`;
    })
    .join('');
  const snowCaps = (pts, depth) =>
    `<path d="M${pts.map(([x, y]) => `${f(x)} ${f(y)}`).join('L')}L${pts
      .slice()
      .reverse()
      .map(([x, y]) => `${f(x)} ${f(y + depth * (0.4 + ((x * 7) % 10) / 12))}`)
      .join('L')}Z" fill="#dbe8f7" opacity="0.85"/>`;
  const spireBase = ridgeAt(mid, 150);
  const spire = `<g fill="#0a0f1e">
    <path d="M150 ${f(spireBase - 230)}L158 ${f(spireBase - 120)}L166 ${f(spireBase)}L134 ${f(spireBase)}L142 ${f(spireBase - 120)}Z"/>
    <path d="M128 ${f(spireBase - 130)}L133 ${f(spireBase - 60)}L138 ${f(spireBase)}L118 ${f(spireBase)}L123 ${f(spireBase - 60)}Z"/>
    <path d="M174 ${f(spireBase - 110)}L179 ${f(spireBase - 50)}L184 ${f(spireBase)}L164 ${f(spireBase)}L169 ${f(spireBase - 50)}Z"/>
    <path d="M110 ${f(spireBase - 60)}L114 ${f(spireBase)}L104 ${f(spireBase)}Z"/><path d="M192 ${f(spireBase - 70)}L197 ${f(spireBase)}L187 ${f(spireBase)}Z"/>
  </g><circle cx="150" cy="${f(spireBase - 150)}" r="2.2" fill="#8fd6ff"/>`;
  const defs = [
    skyDef,
    linear('au0', [[0, '#3dffb0', 0], [0.5, '#3dffb0', 0.7], [1, '#2f7bff', 0]], 0, 1),
    linear('au1', [[0, '#7b5cff', 0], [0.5, '#48e0ff', 0.6], [1, '#3dffb0', 0]], 0, 1),
    radial('moon', [[0, '#e8f4ff', 1], [0.3, '#bcd8f5', 0.5], [1, '#5c86b3', 0]]),
    linear('g1', [[0, '#4a6a92'], [1, '#2a4064']]),
    linear('g2', [[0, '#2a3f60'], [1, '#172640']]),
  ].join('');
  return svg(
    defs,
    [
      skyRect,
      stars(rand, 140, 20, 1150, '#e6f2ff'),
      aurora,
      glow('moon', 60, 1060, 90),
      `<circle cx="60" cy="1060" r="22" fill="#eef6ff"/>`,
      `<path d="${ridgePath(far)}" fill="url(#g1)"/>`,
      snowCaps(far, 26),
      mist('m1', 1250, 110, '#a8c8ee', 0.35),
      `<path d="${ridgePath(mid)}" fill="url(#g2)"/>`,
      snowCaps(mid, 14),
      spire,
      `<path d="${ridgePath(near)}" fill="#0c1424"/>`,
      pines(rand, near, -5, 265, 40, '#070c18', 13),
      snowCaps(near, 6),
      `<path d="M-10 1560C50 1540 110 1572 170 1552S240 1545 270 1556L270 1600L-10 1600Z" fill="#3a5680"/><path d="M-10 1560C50 1540 110 1572 170 1552S240 1545 270 1556" fill="none" stroke="#e4f0fb" stroke-width="2.5" opacity="0.85"/><path d="M-10 1584C70 1570 140 1592 270 1576L270 1600L-10 1600Z" fill="#4c6a94"/>`,
      stars(rand, 18, 1565, 1595, '#dbeeff'),
    ].join(''),
  );
}

// Cataclysm: a volcano breaking open under a burning sky, rivers of lava and falling ash.
function cata() {
  const rand = rng(41);
  const [skyDef, skyRect] = sky('s', [[0, '#0d0606'], [0.45, '#2a0c08'], [0.68, '#6b1d0e'], [0.8, '#c4461a'], [0.88, '#f08a2c']]);
  const far = ridgePoints(rand, 1280, 90, 0.6, 7);
  const mid = ridgePoints(rand, 1420, 60, 0.55, 7);
  const near = ridgePoints(rand, 1545, 40, 0.5, 7);
  const volcano = `<path d="M-10 1330L70 1180L96 1150L112 1158L128 1148L150 1176L270 1320L270 1600L-10 1600Z" fill="url(#vol)"/>
    <path d="M96 1150L104 1200L98 1250L110 1300L104 1360" fill="none" stroke="#ff7a1a" stroke-width="3" opacity="0.9"/>
    <path d="M128 1148L134 1210L150 1260L146 1320" fill="none" stroke="#ffb02e" stroke-width="2.2" opacity="0.85"/>`;
  const smoke = Array.from({ length: 9 }, (_, i) => {
    const y = 1120 - i * 55;
    const x = 112 + Math.sin(i * 0.9) * 18 + i * 6;
    return `<ellipse cx="${f(x)}" cy="${y}" rx="${f(34 + i * 10)}" ry="${f(26 + i * 6)}" fill="url(#smoke)" opacity="${f(0.9 - i * 0.07)}"/>`;
  }).join('');
  let ash = '';
  for (let i = 0; i < 70; i++) ash += `<circle cx="${f(rand() * W)}" cy="${f(700 + rand() * 850)}" r="${f(0.6 + rand() * 1.2)}" fill="${rand() < 0.5 ? '#ffb347' : '#ff6a2a'}" opacity="${f(0.35 + rand() * 0.6)}"/>`;
  const flow = 'M-10 1505C40 1480 80 1515 130 1490S210 1460 270 1480';
  const lava = `<g fill="none" stroke-linecap="round"><path d="${flow}" stroke="#ff4a10" stroke-width="14" opacity="0.35"/><path d="${flow}" stroke="#ff6a1a" stroke-width="6" opacity="0.95"/><path d="${flow}" stroke="#ffd27a" stroke-width="2"/></g>
`;
  const defs = [
    skyDef,
    radial('smoke', [[0, '#1a0d0b', 0.85], [0.6, '#1a0d0b', 0.5], [1, '#1a0d0b', 0]]),
    radial('crater', [[0, '#ffe08a', 0.95], [0.35, '#ff7a1a', 0.6], [1, '#c4461a', 0]]),
    linear('vol', [[0, '#2a1410'], [1, '#120807']]),
    linear('g1', [[0, '#4a1a12'], [1, '#2c0f0b']]),
  ].join('');
  return svg(
    defs,
    [
      skyRect,
      stars(rand, 25, 20, 600, '#ffcf9a'),
      smoke,
      `<path d="${ridgePath(far)}" fill="url(#g1)"/>`,
      glow('crater', 112, 1152, 90),
      volcano,
      `<path d="${ridgePath(mid)}" fill="#1c0b08"/>`,
      lava,
      `<path d="${ridgePath(near)}" fill="#0b0504"/>`,
      `<g fill="none" stroke="#ff7a1a" stroke-linecap="round" opacity="0.85"><path d="M40 1600L52 1582L46 1570" stroke-width="2"/><path d="M190 1600L204 1580L198 1568" stroke-width="2"/></g>`,
      ash,
    ].join(''),
  );
}

// Pandaria: jade karst peaks in morning mist, a tiered pagoda, a peach sunrise and drifting clouds.
function mop() {
  const rand = rng(53);
  const [skyDef, skyRect] = sky('s', [[0, '#0f1f2a'], [0.45, '#24475a'], [0.68, '#7fb2a8'], [0.8, '#f2c9a0'], [0.87, '#ffe2b8']]);
  const pillar = (x, base, w, h, fill) =>
    `<path d="M${f(x - w / 2)} ${base}C${f(x - w / 2)} ${f(base - h * 0.6)} ${f(x - w * 0.35)} ${f(base - h)} ${f(x)} ${f(base - h)}C${f(x + w * 0.4)} ${f(base - h)} ${f(x + w / 2)} ${f(base - h * 0.55)} ${f(x + w / 2)} ${base}Z" fill="${fill}"/>`;
  const back = [pillar(30, 1440, 50, 270, 'url(#p1)'), pillar(110, 1440, 40, 340, 'url(#p1)'), pillar(200, 1440, 60, 300, 'url(#p1)'), pillar(250, 1440, 36, 230, 'url(#p1)')].join('');
  const front = [pillar(-5, 1560, 70, 380, 'url(#p2)'), pillar(70, 1560, 44, 260, 'url(#p2)'), pillar(230, 1560, 80, 390, 'url(#p2)')].join('');
  const lake = `<rect x="0" y="1400" width="${W}" height="200" fill="url(#lake)"/><g stroke="#fff2d2" stroke-linecap="round" opacity="0.6"><path d="M130 1452h40" stroke-width="2"/><path d="M138 1466h26" stroke-width="1.5"/><path d="M144 1480h14" stroke-width="1.2"/></g>`;
  const near = ridgePoints(rand, 1540, 30, 0.5, 6);
  const px = 232;
  const py = 1560 - 390;
  const roof = (y, w) => `<path d="M${f(px - w / 2 - 6)} ${f(y)}Q${f(px - w / 4)} ${f(y - 4)} ${f(px)} ${f(y - 14)}Q${f(px + w / 4)} ${f(y - 4)} ${f(px + w / 2 + 6)} ${f(y)}Z"/>`;
  const pagoda = `<g fill="#1a2a26">${roof(py + 2, 44)}<rect x="${px - 15}" y="${py}" width="30" height="12" fill="#2a3a30"/>${roof(py - 12, 34)}<rect x="${px - 11}" y="${py - 14}" width="22" height="10" fill="#2a3a30"/>${roof(py - 24, 24)}<path d="M${px} ${py - 38}v-14" stroke="#1a2a26" stroke-width="2"/></g><g fill="#ffd18a"><rect x="${px - 3}" y="${py + 3}" width="6" height="7"/><rect x="${px - 2}" y="${py - 12}" width="4" height="6"/></g>`;
  const cloud = (x, y, s) => `<g fill="#fff4e4" opacity="0.55"><ellipse cx="${x}" cy="${y}" rx="${28 * s}" ry="${8 * s}"/><ellipse cx="${x + 14 * s}" cy="${y - 6 * s}" rx="${16 * s}" ry="${8 * s}"/><ellipse cx="${x - 12 * s}" cy="${y - 4 * s}" rx="${12 * s}" ry="${6 * s}"/></g>`;
  const bamboo = Array.from({ length: 8 }, (_, i) => {
    const x = 8 + i * 9 + rand() * 4;
    return `<path d="M${f(x)} 1600V${f(1420 + rand() * 60)}" stroke="#12231c" stroke-width="3"/>`;
  }).join('');
  const leaves = Array.from({ length: 14 }, () => {
    const x = 8 + rand() * 72;
    const y = 1440 + rand() * 120;
    return `<path d="M${f(x)} ${f(y)}q9 -6 18 -2q-9 6 -18 2Z" fill="#12231c"/>`;
  }).join('');
  const defs = [
    skyDef,
    radial('sun', [[0, '#fff6dc', 1], [0.3, '#ffe2b8', 0.7], [1, '#f2c9a0', 0]]),
    linear('p1', [[0, '#5f8f82'], [1, '#3f6a62', 0.9]]),
    linear('p2', [[0, '#2f5a4c'], [1, '#1c3830']]),
    linear('lake', [[0, '#e9d6b8'], [0.5, '#8fb3a6'], [1, '#3f6a62']]),
  ].join('');
  return svg(
    defs,
    [
      skyRect,
      stars(rand, 30, 20, 500, '#e8fff6'),
      glow('sun', 150, 1235, 130),
      `<circle cx="150" cy="1235" r="30" fill="#fff2d2"/>`,
      cloud(70, 1090, 1.1),
      cloud(200, 1040, 0.8),
      back,
      lake,
      mist('m1', 1330, 140, '#f4efe2', 0.55),
      front,
      pagoda,
      mist('m2', 1440, 100, '#e8efe6', 0.4),
      `<path d="${ridgePath(near)}" fill="#0f1d18"/>`,
      bamboo,
      leaves,
    ].join(''),
  );
}

// Legion: a night torn by green fire, a falling star trailing flame over shattered black isles.
function legion() {
  const rand = rng(67);
  const [skyDef, skyRect] = sky('s', [[0, '#050a06'], [0.45, '#0b1f12'], [0.68, '#1c4a25'], [0.8, '#3f8f3a'], [0.87, '#8fdc6a']]);
  const far = ridgePoints(rand, 1290, 150, 0.65, 7, [[90, 110, 30], [190, 90, 25]]);
  const mid = ridgePoints(rand, 1420, 90, 0.6, 7, [[230, 80, 30]]);
  const near = ridgePoints(rand, 1520, 40, 0.55, 7);
  const comet = `<path d="M260 820L120 1000" stroke="url(#tail)" stroke-width="14" stroke-linecap="round"/><path d="M250 834L124 996" stroke="#eaffd8" stroke-width="3" stroke-linecap="round" opacity="0.9"/>${'<circle cx="122" cy="998" r="30" fill="url(#head)"/>'}<circle cx="122" cy="998" r="6" fill="#f2ffe8"/>`;
  const shards = Array.from({ length: 6 }, () => {
    const x = 30 + rand() * 200;
    const y = 1060 + rand() * 150;
    const s = 6 + rand() * 12;
    return `<path d="M${f(x)} ${f(y - s)}L${f(x + s * 0.6)} ${f(y)}L${f(x)} ${f(y + s * 1.6)}L${f(x - s * 0.6)} ${f(y)}Z" fill="#0d1a10"/><path d="M${f(x - s * 0.6)} ${f(y)}h${f(s * 1.2)}" stroke="#7dff6b" stroke-width="1" opacity="0.6"/>`;
  }).join('');
  const rifts = `<g fill="none" stroke="#8dff6e" stroke-linecap="round"><path d="M40 1600L60 1570L52 1545L80 1525" stroke-width="3" opacity="0.85"/><path d="M210 1600L200 1572L222 1548" stroke-width="2.5" opacity="0.75"/></g>`;
  const defs = [
    skyDef,
    linear('tail', [[0, '#8dff6e', 0], [1, '#c8ff9a', 0.9]], 1, -0.8),
    radial('head', [[0, '#f2ffe8', 1], [0.4, '#8dff6e', 0.6], [1, '#3f8f3a', 0]]),
    radial('fel', [[0, '#8dff6e', 0.45], [1, '#1c4a25', 0]]),
    linear('g1', [[0, '#1a3a20'], [1, '#0f2414']]),
    linear('g2', [[0, '#0f2012'], [1, '#08120a']]),
  ].join('');
  return svg(
    defs,
    [
      skyRect,
      stars(rand, 120, 20, 1100, '#e8ffe0'),
      comet,
      shards,
      `<path d="${ridgePath(far)}" fill="url(#g1)"/>`,
      mist('m1', 1290, 120, '#8fdc6a', 0.22),
      `<path d="${ridgePath(mid)}" fill="url(#g2)"/>`,
      glow('fel', 130, 1570, 160),
      `<path d="${ridgePath(near)}" fill="#040805"/>`,
      rifts,
    ].join(''),
  );
}

const PICTURES = { vanilla, tbc, wotlk, cata, mop, legion };
for (const [name, draw] of Object.entries(PICTURES)) {
  const text = draw();
  writeFileSync(join(OUT, `expansion-${name}.svg`), text);
  console.log(`expansion-${name}.svg ${text.length} bytes`);
}
