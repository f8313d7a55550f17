// Plays the WebAssembly build of the game under node, as a player would:
// clicks on "+" for the allocation, 开始！, then one key at every wait for
// the player, 'y' or 'n' by the answer policy (the keys that answer a
// Yes/No question; at any other wait they are just a key).
//
// Pauses take no time here: the game's emscripten_sleep is a timer, and
// timers fire at once while a game is played.
import { createRequire } from "node:module";
import { readFileSync } from "node:fs";
import path from "node:path";

// Emscripten's node support expects CommonJS names.
globalThis.require ??= createRequire(import.meta.url);
process.setMaxListeners(0);  // every game instance adds its own listeners

const realSetTimeout = globalThis.setTimeout;

// SGR mouse reports of a left click on cell (x, y), press and release.
export function click(x, y) {
    return `\x1b[<0;${x + 1};${y + 1}M\x1b[<0;${x + 1};${y + 1}m`;
}

// The input of the allocation screen: "+" on each subject's row as often
// as its level, then 开始！.
export function allocationClicks(allocation) {
    const clicks = [];
    allocation.forEach((level, row) => {
        for (let n = 0; n < level; ++n) clicks.push(click(43, 2 + row));
    });
    clicks.push(click(30, 6));
    return clicks;
}

// Resolves to { status, log, screen } once the game is over.
export async function playGame(dist, { seed, allocation, policy, timeLimitMs = 60000 }) {
    globalThis.__dirname = dist;
    const { default: createGame } = await import(path.join(dist, "game.mjs"));
    const answer = policy === "yes" ? "y" : "n";
    const script = allocationClicks(allocation);
    let written = "";
    let game = null;
    let waits = 0;
    globalThis.setTimeout = (f, _ms, ...args) => realSetTimeout(f, 0, ...args);
    try {
        return await new Promise((resolve, reject) => {
            const limit = realSetTimeout(
                () => reject(new Error(`seed ${seed}: no ending after ${timeLimitMs} ms and ${waits} waits`)),
                timeLimitMs);
            createGame({
                arguments: ["--seed", String(seed), "--log", "/game.log"],
                wasmBinary: readFileSync(path.join(dist, "game.wasm")),
                write: (text) => { written += text; },
                print: () => {},
                printErr: (text) => process.stderr.write(text + "\n"),
                onWaitForPlayer: () => {
                    ++waits;
                    game.sendInput(script.length > 0 ? script.shift() : answer);
                },
                onGameOver: (status, message) => {
                    clearTimeout(limit);
                    const log = game.FS.readFile("/game.log");
                    resolve({ status, message, log: Buffer.from(log), written, waits });
                },
            }).then((m) => { game = m; }, reject);
        });
    } finally {
        globalThis.setTimeout = realSetTimeout;
    }
}
