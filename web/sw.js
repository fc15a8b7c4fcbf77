// The page's service worker: it answers /local/ with the banners the page's own engine made (kept
// by the page in the cache below), so that they show as the page's own images; anything else goes
// to the network as it would without it.
const LocalBanners = 'sigbar-local';

self.addEventListener('install', () => self.skipWaiting());
self.addEventListener('activate', (event) => event.waitUntil(self.clients.claim()));
self.addEventListener('fetch', (event) => {
  const url = new URL(event.request.url);
  if (url.origin !== self.location.origin || !url.pathname.startsWith('/local/')) return;
  event.respondWith(caches.open(LocalBanners).then((cache) => cache.match(url.pathname))
    .then((kept) => kept || new Response('', { status: 404 })));
});
