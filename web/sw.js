// The service worker: after one visit the page plays with no network, and
// opens from here at once.
//
// scripts/build-web.sh fills in BUILD (the version and a hash of the
// page's files and of this worker) and FILES (each file's SHA-256, as a
// subresource integrity). A new build is a new worker with a cache of its
// own, filled whole before it replaces the old one; only bytes whose hash
// is this build's go in, so old and new files never mix.
//
// On a first visit nothing is fetched twice: the page loads as any page
// does, and once its game has started it asks the worker to keep the
// files (the "keep" message). What the page fetched then comes from the
// browser's HTTP cache, checked against its hash; only what it has not
// fetched yet (xterm.js in the reading view) goes over the network.
const BUILD = "@BUILD@";
const FILES = @FILES@;
const CACHE = `qingqiong-${BUILD}`;

function older(names) {
    return names.filter((name) => name.startsWith("qingqiong-") && name !== CACHE);
}

// The bytes of `response` are this build's `file`.
async function isOurs(file, response) {
    const digest = await crypto.subtle.digest("SHA-256", await response.clone().arrayBuffer());
    return `sha256-${btoa(String.fromCharCode(...new Uint8Array(digest)))}` === FILES[file];
}

// This build's `file`: from an older build's cache when its bytes did not
// change, else from the browser's HTTP cache or the network. A copy in the
// HTTP cache from another build fails its integrity and is fetched afresh.
async function fetchOurs(file, cache, olderCaches) {
    for (const [other, hash] of Object.entries(FILES)) {  // "./" is index.html
        const kept = other !== file && hash === FILES[file] ? await cache.match(other) : undefined;
        if (kept) return kept;
    }
    for (const name of olderCaches) {
        const cached = await (await caches.open(name)).match(file);
        if (cached && await isOurs(file, cached)) return cached;
    }
    const integrity = FILES[file];
    try {
        return await fetch(new Request(file, { cache: "force-cache", integrity }));
    } catch (e) {
        return fetch(new Request(file, { cache: "reload", integrity }));
    }
}

// Every file of this build not in its cache yet.
async function fill(olderCaches) {
    const cache = await caches.open(CACHE);
    for (const file of Object.keys(FILES)) {
        if (await cache.match(file)) continue;
        const response = await fetchOurs(file, cache, olderCaches);
        if (!response.ok) throw new Error(`${file}: ${response.status}`);
        await cache.put(file, response);
    }
}

self.addEventListener("install", (event) => {
    // A new build replaces an old one whole, before it takes over; a first
    // visit's worker waits for the page's "keep".
    event.waitUntil(caches.keys()
        .then((names) => {
            const old = older(names);
            return old.length > 0 ? fill(old) : undefined;
        })
        .then(() => self.skipWaiting()));
});

self.addEventListener("activate", (event) => {
    event.waitUntil(caches.keys()
        .then((names) => Promise.all(older(names).map((name) => caches.delete(name))))
        .then(() => self.clients.claim()));
});

self.addEventListener("message", (event) => {
    if (event.data !== "keep") return;
    event.waitUntil(fill([]).then(
        () => event.source?.postMessage("kept"),
        () => event.source?.postMessage("not kept")));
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

// This build's file for a request of the page, or null for anything else
// (?seed=N is the same page).
function fileOf(url) {
    const scope = new URL(self.registration.scope);
    if (url.origin !== scope.origin || !url.pathname.startsWith(scope.pathname)) return null;
    const file = url.pathname.slice(scope.pathname.length) || "./";
    return file in FILES ? file : null;
}

// The cache first: a new build is found by the browser's own look at this
// worker's script at each visit, and replaces this one whole. A file not
// kept yet comes from the network, checked against its hash and kept.
self.addEventListener("fetch", (event) => {
    const request = event.request;
    const file = request.method === "GET" ? fileOf(new URL(request.url)) : null;
    if (file === null) return;
    event.respondWith(caches.open(CACHE).then(async (cache) => {
        const cached = await cache.match(file);
        if (cached) return askAgain(cached);
        const response = await fetch(new Request(file, { cache: "no-cache", integrity: FILES[file] }));
        if (response.ok) event.waitUntil(cache.put(file, response.clone()));
        return askAgain(response);
    }));
});
