// The page's half of the web console, run before the game starts.
//
// The page gives createGame() an object with:
//   arguments          the command line (["--seed", "7"])
//   write(text)        draws what the game writes (xterm control sequences)
//   onGameOver(code, message)
//                      the game is over (0), its input ended (1), or its
//                      command line was refused (2, with a message)
//   onWaitForPlayer()  optional: the game waits for a key or a click
// and calls sendInput(text) with every key and mouse report the terminal
// gives, endInput() when no more will come.
//
// The game takes the queued bytes when it reads; a wait that finds none
// sleeps on a promise that the next input (or its time limit) resolves:
// nothing runs while the game waits for the player.
Module.qqInput = [];  // Uint8Array chunks not yet read
Module.qqWake = null;  // resolves the game's pending wait, if any
Module.qqEnded = false;

Module.sendInput = function (text) {
    if (Module.qqEnded || text.length === 0) return;
    Module.qqInput.push(typeof text === "string" ? new TextEncoder().encode(text) : text);
    if (Module.qqWake) Module.qqWake();
};

Module.endInput = function () {
    Module.qqEnded = true;
    if (Module.qqWake) Module.qqWake();
};

Module.qqWaitInput = function (timeoutMs) {
    if (Module.qqInput.length > 0 || Module.qqEnded) return Promise.resolve(1);
    return new Promise((resolve) => {
        let timer = null;
        Module.qqWake = () => {
            if (timer !== null) clearTimeout(timer);
            Module.qqWake = null;
            resolve(1);
        };
        if (timeoutMs >= 0) {
            timer = setTimeout(() => {
                Module.qqWake = null;
                resolve(0);
            }, timeoutMs);
        } else if (Module.onWaitForPlayer) {
            Module.onWaitForPlayer();
        }
    });
};

Module.qqTakeInput = function (into, capacity) {
    let n = 0;
    while (Module.qqInput.length > 0 && n < capacity) {
        const chunk = Module.qqInput[0];
        const k = Math.min(capacity - n, chunk.length);
        HEAPU8.set(chunk.subarray(0, k), into + n);
        n += k;
        if (k === chunk.length) Module.qqInput.shift();
        else Module.qqInput[0] = chunk.subarray(k);
    }
    return n === 0 && Module.qqEnded ? -1 : n;
};

Module.qqWrite = function (text) {
    if (Module.write) Module.write(text);
};

Module.qqSetTitle = function (title) {
    if (typeof document !== "undefined") document.title = title;
};

Module.qqGameOver = function (code, message) {
    if (Module.onGameOver) Module.onGameOver(code, message);
};
