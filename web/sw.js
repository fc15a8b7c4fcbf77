// The page's service worker. It answers /local/ with the banners the page's own engine made (kept
// by the page in a cache), so that they show as the page's own images; and it keeps what the page
// needs to work with the server gone: the page's files and options (from the network when it
// answers, else as kept) and the engine, fonts and pictures under /web/ (named by their content,
// so a kept one is never stale). Banners and links always go to the network.
const LocalBanners = 'sigbar-local';
const Offline = 'sigbar-offline';

self.addEventListener('install', () => self.skipWaiting());
self.addEventListener('activate', (event) => event.waitUntil(self.clients.claim()));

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
  if (url.pathname.startsWith('/local/')) {
    event.respondWith(caches.open(LocalBanners).then((cache) => cache.match(url.pathname))
      .then((kept) => kept || new Response('', { status: 404 })));
  } else if (url.pathname.startsWith('/web/')) {
    event.respondWith(fromCacheFirst(event.request));
  } else if (isPageFile(url.pathname) && !url.search) {
    event.respondWith(fromNetworkFirst(event.request));
  }
});
