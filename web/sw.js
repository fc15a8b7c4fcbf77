// The page's service worker. It keeps what the page needs to work with the server gone: the
// page's files and options (from the network when it answers, else as kept) and the engine, fonts
// and pictures under /web/ (named by their content, so a kept one is never stale). Banners and
// links always go to the network.
// A cache of banners the worker does not keep, removed where a browser holds one.
const LocalBanners = 'sigbar-local';
const Offline = 'sigbar-offline';

self.addEventListener('install', () => self.skipWaiting());
// Navigation preload: the page's request goes out while the worker starts, not after.
self.addEventListener('activate', (event) =>
  event.waitUntil(Promise.all([self.clients.claim(), caches.delete(LocalBanners),
    self.registration.navigationPreload ? self.registration.navigationPreload.enable() : null])));

// The answer goes to the page at once; keeping its copy finishes after.
function keep(event, response) {
  if (response.ok) {
    const copy = response.clone();
    event.waitUntil(caches.open(Offline).then((cache) => cache.put(event.request, copy)));
  }
  return response;
}

async function fromCacheFirst(event) {
  const kept = await caches.match(event.request, { cacheName: Offline });
  return kept || keep(event, await fetch(event.request));
}

async function fromNetworkFirst(event) {
  try {
    return keep(event, (await event.preloadResponse) || await fetch(event.request));
  } catch (error) {
    const kept = await caches.match(event.request, { cacheName: Offline });
    if (kept) return kept;
    throw error;
  }
}

// The page's own files: the page, its options, and the scripts, styles and icon beside it.
function isPageFile(path) {
  return path === '/' || path === '/api/options' || /^\/[a-z_]+\.(html|js|css|svg)$/.test(path);
}

// A first visit's page files, loaded before the worker took the page over: kept as they are now.
const MostKeptAtOnce = 50;
self.addEventListener('message', (event) => {
  const given = event.data && Array.isArray(event.data.keep) ? event.data.keep.slice(0, MostKeptAtOnce) : [];
  const paths = new Set();
  for (const address of given) {
    const url = new URL(String(address), self.location.origin);
    if (url.origin === self.location.origin && !url.search && isPageFile(url.pathname)) paths.add(url.pathname);
  }
  event.waitUntil(caches.open(Offline).then((cache) => Promise.all([...paths].map(async (path) => {
    if (await cache.match(path)) return;
    const response = await fetch(path).catch(() => null);
    if (response && response.ok) await cache.put(path, response);
  }))));
});

self.addEventListener('fetch', (event) => {
  const url = new URL(event.request.url);
  if (url.origin !== self.location.origin || event.request.method !== 'GET') return;
  if (url.pathname.startsWith('/web/')) {
    event.respondWith(fromCacheFirst(event));
  } else if (isPageFile(url.pathname) && !url.search) {
    event.respondWith(fromNetworkFirst(event));
  } else if (event.request.mode === 'navigate' && event.preloadResponse) {
    event.waitUntil(event.preloadResponse.catch(() => {}));  // the browser's own answer uses it
  }
});
