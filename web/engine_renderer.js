// The banner drawn in the page by the web engine (the server's own engine as WebAssembly, with the
// fonts and pictures the server draws with), so that a change needs no request. Until the engine
// has the fonts a text may need, that text's banner is the server's: the page is never wrong, only
// slower. Its banners carry their pixels (an ImageData the preview puts in its canvas in the frame
// of the key) and their PNG's bytes (png).
import { serverRenderer, useRenderer } from './requests.js';
import { checkServerNow } from './links.js';

// Dispatched on the document when more fonts are in the engine.
export const FontsArrived = 'sigbar-engine-fonts';

const local = {
  options: null,
  compiled: null,     // the engine's WebAssembly.Module
  engine: null,       // with the fonts in loaded, in the server's order
  loaded: new Set(),  // font file paths given to the engine
  fontBytes: new Map(),
  loading: null,
};

function loadScript(src) {
  return new Promise((done, failed) => {
    const script = document.createElement('script');
    script.src = src;
    script.onload = done;
    script.onerror = () => failed(new Error('cannot load ' + src));
    document.head.appendChild(script);
  });
}

async function bytesOf(path) {
  const response = await fetch(path);
  if (!response.ok) throw new Error(path + ': ' + response.status);
  return new Uint8Array(await response.arrayBuffer());
}

function drawnAs(family) {
  const details = local.options.fontDetails || [];
  const found = details.find((detail) => detail.family.toLowerCase() === String(family).toLowerCase());
  return found ? found.drawnAs : local.options.webEngine.lastResort;
}

function filesOfFamily(family) {
  return local.options.webEngine.fontFiles.filter((font) => font.families.includes(family)).map((font) => font.path);
}

// A fresh engine with every font loaded so far, in the server's order, and every set's pictures.
async function makeEngine(pictures) {
  const web = local.options.webEngine;
  const engine = await SigbarWebEngine.create(local.compiled);
  for (const font of web.fontFiles)
    if (local.loaded.has(font.path)) engine.addFont(font.path, local.fontBytes.get(font.path));
  for (const { asked, drawnAs: drawn } of web.standIns) engine.addStandIn(asked, drawn);
  engine.setLastResort(web.lastResort);
  for (const family of local.options.fonts) engine.offerFamily(family);
  for (const [set, name, bytes] of pictures) engine.addPicture(set, name, bytes);
  return engine;
}

async function pictureBytes() {
  const pictures = [];
  for (const [set, files] of Object.entries(local.options.webEngine.pictures))
    for (const file of files) pictures.push([set, file.name, await bytesOf(file.path)]);
  return pictures;
}

// Fetches the font files not given yet, then makes the engine again with them; one load at a time.
// The page asks again then (the event), so that the banner on screen becomes the page's own.
function loadFonts(paths) {
  const wanted = paths.filter((path) => !local.loaded.has(path));
  if (!wanted.length || local.loading) return;
  local.loading = (async () => {
    for (const path of wanted) local.fontBytes.set(path, await bytesOf(path));
    for (const path of wanted) local.loaded.add(path);
    local.engine = await makeEngine(local.pictures);
    document.dispatchEvent(new Event(FontsArrived));
  })().catch(() => {}).finally(() => { local.loading = null; });
}

function familyOf(query) {
  const given = new URLSearchParams(query);
  return given.has('font') ? given.get('font') : String(local.options.defaults.font);
}


function withSetting(query, setting) {
  return query + (query ? '&' : '') + setting;
}

// The files Download gives of a banner (object URLs: the smallest PNG, the BMP, the @2x PNG), made
// when the settings stand or when a download is reached before, not at every key (an object URL
// costs more than the banner). Those of one query at a time, let go when the next are made. null
// while the page does not draw itself.
const ownFiles = { query: null, files: null, urls: [] };
function ownFile(bytes, type) {
  const url = URL.createObjectURL(new Blob([bytes], { type }));
  ownFiles.urls.push(url);
  return url;
}

export function ownDownloads(query) {
  if (!local.engine || !local.options) return null;
  if (ownFiles.query === query) return ownFiles.files;
  const smallest = local.engine.render(withSetting(query, 'effort=max'), 'png');
  if (smallest.problem) return null;
  for (const url of ownFiles.urls.splice(0)) URL.revokeObjectURL(url);
  const files = { png: ownFile(smallest.bytes, 'image/png'), smallest };
  const bmp = local.engine.encode('bmp');  // the same banner
  if (!bmp.problem) files.bmp = ownFile(bmp.bytes, 'image/bmp');
  const double = local.engine.render(withSetting(withSetting(query, 'scale=2'), 'effort=max'), 'png');
  if (!double.problem) files['2x'] = ownFile(double.bytes, 'image/png');
  Object.assign(ownFiles, { query, files });
  return files;
}

export const engineRenderer = {
  // smallest: the smallest PNG (effort=max, the file Download gives) rather than the quick one.
  async render(query, scale, smallest) {
    // The family's own files first; every file when the family's faces lack a character of the text.
    let needed = filesOfFamily(drawnAs(familyOf(query)));
    if (!needed.some((path) => !local.loaded.has(path)) && !local.engine.familyCovers(query))
      needed = local.options.webEngine.fontFiles.map((font) => font.path);
    const missing = () => needed.some((path) => !local.loaded.has(path));
    if (missing() && !local.options.staticSite) {
      loadFonts(needed);
      return serverRenderer.render(query, scale, smallest);
    }
    // A static host has no server to draw meanwhile: the banner waits for its fonts.
    for (let tries = 0; tries < 3 && missing(); ++tries) {
      loadFonts(needed);
      await local.loading;
    }
    const asked = scale > 1 ? withSetting(query, 'scale=' + scale) : query;
    // The smallest PNG is made once, with the downloads; else the banner is composed here, the
    // preview given its pixels and its file encoded from the same banner.
    const files = smallest && scale === 1 ? ownDownloads(query) : null;
    const made = files ? files.smallest : local.engine.compose(smallest ? withSetting(asked, 'effort=max') : asked);
    if (made.problem) return { problem: { status: 400, key: null, message: made.problem, busy: false } };
    const pixels = smallest ? null : local.engine.pixels();
    const file = files ? files.smallest : local.engine.encode('png');
    if (file.problem) return { problem: { status: 400, key: null, message: file.problem, busy: false } };
    const src = '/local/' + made.token + (smallest ? '-max' : '') + '.png';
    const banner = { link: '/b/' + made.token + '.png', bmp: '/b/' + made.token + '.bmp', src, pixels, png: file.bytes,
      width: made.width, height: made.height, bytes: file.bytes.length, covered: made.covered, spaces: made.spaces };
    if (scale === 1) {
      // Until the settings stand, the downloads are made when reached (ownDownloads).
      banner.downloads = files || {};
      if (smallest) checkServerNow();
    }
    return banner;
  },
  // The page's own pixels of a small banner; the server's image while the loaded fonts lack a
  // character of its text.
  smallBanner(query) {
    const made = local.engine.familyCovers(query) ? local.engine.compose(query) : { problem: 'fonts' };
    return made.problem ? serverRenderer.smallBanner(query) : { pixels: local.engine.pixels() };
  },
};

// Once the first banner is painted (at once on a static host, which has no server to paint it):
// the engine, the default family's fonts and the pictures; from then on the page draws. Nothing
// where the server offers no engine or the browser has no service workers.
export async function startEngineRenderer(options) {
  const web = options.webEngine;
  if (!web || local.options || !navigator.serviceWorker) return;
  if (!navigator.serviceWorker.controller) {
    // The worker of a first visit takes the page over in a moment.
    navigator.serviceWorker.addEventListener('controllerchange', () => startEngineRenderer(options), { once: true });
    return;
  }
  keepFirstVisitFiles();
  local.options = options;
  try {
    await loadScript(web.files['sigbar-engine.js']);
    await loadScript(web.files['engine_api.js']);
    local.compiled = await WebAssembly.compileStreaming(fetch(web.files['sigbar-engine.wasm']));
    const needed = filesOfFamily(drawnAs(options.defaults.font));
    for (const path of needed) local.fontBytes.set(path, await bytesOf(path));
    for (const path of needed) local.loaded.add(path);
    local.pictures = await pictureBytes();
    local.engine = await makeEngine(local.pictures);
    useRenderer(engineRenderer);
    document.documentElement.dataset.engine = 'local';
    document.dispatchEvent(new Event(FontsArrived));
  } catch (error) {
    local.options = null;  // the server's banners go on
  }
}

// The engine's WebAssembly memory in bytes (0 without one), for a watching tool.
export function engineMemoryBytes() {
  return local.engine ? local.engine.memoryBytes() : 0;
}

// The worker that keeps the page for use offline; the page works as before without it.
const visit = { first: false };
export function registerWorker() {
  if (!navigator.serviceWorker) return;
  visit.first = !navigator.serviceWorker.controller;
  navigator.serviceWorker.register('/sw.js').catch(() => {});
}

// A first visit's files (the page, its scripts, its options) came before the worker took the page
// over: once it has, and they are all in, it is told which to keep.
function keepFirstVisitFiles() {
  if (!visit.first) return;
  visit.first = false;
  const loaded = [location.pathname].concat(performance.getEntriesByType('resource').map((entry) => entry.name));
  navigator.serviceWorker.controller.postMessage({ keep: loaded });
}
