// The page's service worker. It keeps what the page needs to work with the server gone: the
// page's files and options (from the network when it answers, else as kept) and the engine, fonts
// and pictures under /web/ (named by their content, so a kept one is never stale). Banners and
// links always go to the network.
// A cache of banners the worker does not keep, removed where a browser holds one.
const LocalBanners = 'sigbar-local';
const Offline = 'sigbar-offline';

self.addEventListener('install', () => self.skipWaiting());
self.addEventListener('activate', (event) =>
  event.waitUntil(Promise.all([self.clients.claim(), caches.delete(LocalBanners)])));

async function fromCacheFirst(request) {
  const cache = await caches.open(Offline);
  const kept = await cache.match(request);
  if (kept) return kept;
  const response = await fetch(request);
  if (response.ok) await cache.put(request, response.clone());
  return response;
}

async function fromNetworkFirst(request) {
  const cache = await caches.open(Offline);
  try {
    const response = await fetch(request);
    if (response.ok) await cache.put(request, response.clone());
    return response;
  } catch (error) {
    const kept = await cache.match(request);
    if (kept) return kept;
    throw error;
  }
}

// The page's own files: the page, its options, and the scripts, styles and icon beside it.
function isPageFile(path) {
  return path === '/' || path === '/api/options' || /^\/[a-z_]+\.(html|js|css|svg)$/.test(path);
}

self.addEventListener('fetch', (event) => {
  const url = new URL(event.request.url);
  if (url.origin !== self.location.origin || event.request.method !== 'GET') return;
  if (url.pathname.startsWith('/web/')) {
    event.respondWith(fromCacheFirst(event.request));
  } else if (isPageFile(url.pathname) && !url.search) {
    event.respondWith(fromNetworkFirst(event.request));
  }
});
