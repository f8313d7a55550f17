// The service worker: after one visit the page plays with no network.
//
// scripts/build-web.sh fills in BUILD (the version and a hash of the
// page's files and of this worker) and FILES. A new build is thus a new worker with
// a cache of its own, filled whole before it replaces the old one, so old
// and new files never mix.
const BUILD = "@BUILD@";
const FILES = [@FILES@];
const CACHE = `qingqiong-${BUILD}`;

self.addEventListener("install", (event) => {
    event.waitUntil(caches.open(CACHE)
        .then((cache) => cache.addAll(FILES.map((file) => new Request(file, { cache: "reload" }))))
        .then(() => self.skipWaiting()));
});

self.addEventListener("activate", (event) => {
    event.waitUntil(caches.keys()
        .then((names) => Promise.all(names
            .filter((name) => name.startsWith("qingqiong-") && name !== CACHE)
            .map((name) => caches.delete(name))))
        .then(() => self.clients.claim()));
});

// What the page gets is to be asked for again next time: a server that
// sends no Cache-Control leaves the browser guessing how long a file stays
// fresh, and after a reload it would take the old main.js from its memory
// cache, without asking here, for a new index.html.
function askAgain(response) {
    const headers = new Headers(response.headers);
    headers.set("Cache-Control", "no-cache");
    return new Response(response.body, { status: response.status, statusText: response.statusText, headers });
}

// The network first, asked past the browser's HTTP cache, so that a new
// build shows at the next visit, every file of it; the cache only when the
// network cannot be reached. ?seed=N is the same page.
self.addEventListener("fetch", (event) => {
    const request = event.request;
    if (request.method !== "GET" || new URL(request.url).origin !== self.location.origin) return;
    event.respondWith(fetch(request.url, { cache: "no-cache", credentials: "same-origin" })
        .then(askAgain, () => caches.open(CACHE)
            .then((cache) => cache.match(request, { ignoreSearch: true }))
            .then((cached) => (cached ? askAgain(cached) : Response.error()))));
});
