// Plays the WebAssembly build of the game under node, as a player would:
// clicks on "+" for the allocation, 开始！, then one key at every wait for
// the player, 'y' or 'n' by the answer policy (the keys that answer a
// Yes/No question; at any other wait they are just a key). The policy
// "mixed" answers the questions Yes, No, Yes... (`answered`: how many a
// continued game has had answered before).
//
// Or with taps, as on a phone: every tap of the allocation made during the
// title's pause, a tap on ( Yes ) or ( No ) at a question, a tap on the
// grid or beside it at a key wait, and on every other day a tap made while
// the day is still being shown, before its wait, which passes no day.
//
// The page's story is kept as the game sends it: `story`, an array of
// lines, each the runs [{text, color}] the line held when last shown.
//
// Pauses take no time here: the game's emscripten_sleep is a timer, and
// timers fire at once while a game is played.
//
// Node has no localStorage: each game keeps its unfinished game in a
// MemoryStorage, which a test can hand to the next module as a reloaded
// page finds its localStorage.
import { createRequire } from "node:module";
import { readFileSync } from "node:fs";
import path from "node:path";

// Emscripten's node support expects CommonJS names.
globalThis.require ??= createRequire(import.meta.url);
process.setMaxListeners(0);  // every game instance adds its own listeners

const realSetTimeout = globalThis.setTimeout;

// localStorage's calls over a Map. `full`: every setItem throws as a full
// localStorage does.
export class MemoryStorage {
    constructor(entries = [], { full = false } = {}) {
        this.map = new Map(entries);
        this.full = full;
    }
    getItem(key) {
        return this.map.has(key) ? this.map.get(key) : null;
    }
    setItem(key, value) {
        if (this.full) throw Object.assign(new Error("the quota has been exceeded"), { name: "QuotaExceededError" });
        this.map.set(key, String(value));
    }
    removeItem(key) {
        this.map.delete(key);
    }
    entries() {
        return [...this.map];
    }
}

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

// Cells tapped at key waits, beside the grid too (-1); those tapped while
// a day is shown are off the answers' row, so that a day that turns out to
// ask a question takes such a tap as a click beside the answers.
const KEY_TAPS = [[40, 10], [-1, -1], [0, 0], [79, 28], [12, 29]];
const EARLY_TAPS = [[40, 10], [-1, -1], [79, 0], [3, 28]];

// Resolves to { status, message, log, written, story, waits, notices, storage,
// recorded } once the game is over (`recorded`: what the page was handed
// at the ending, [{line, share, failure}]). `args`: the command line (by default the seed's
// game); no `allocation` for a continued game, which asks for none.
// `stopAt`: the game is left at that wait for the player (counted from 1),
// as a closed tab leaves it, and resolves to { stopped: true, waits,
// notices, storage } instead.
export async function playGame(dist, { seed, allocation = null, policy, taps = false, timeLimitMs = 60000,
                                       args = ["--seed", String(seed)], storage = new MemoryStorage(),
                                       stopAt = 0, answered = 0 }) {
    globalThis.__dirname = dist;
    const { default: createGame } = await import(path.join(dist, "game.mjs"));
    const answer = policy === "yes" ? "y" : "n";
    const script = allocation === null ? [] : allocationClicks(allocation);
    const notices = [];
    const recorded = [];
    let questions = answered;
    let written = "";
    let game = null;
    let waits = 0;
    let days = 0;
    // What a finger does where a key or a click would be sent.
    const onWrite = (text) => {
        if (text.includes("青穹之约！")) {
            allocation.forEach((level, row) => {
                for (let n = 0; n < level; ++n) game.sendTap(43, 2 + row);
            });
            game.sendTap(31, 6);
        }
        for (const _ of text.matchAll(/Day +\d+:/g)) {
            if (++days % 2 === 0) game.sendTap(...EARLY_TAPS[(days / 2) % EARLY_TAPS.length]);
        }
    };
    const onWait = (what) => {
        if (what === "click") {
            const yes = policy === "yes" || (policy === "mixed" && questions++ % 2 === 0);
            game.sendTap(yes ? 5 + (days % 7) : 16 + (days % 6), 29);
        } else {
            game.sendTap(...KEY_TAPS[days % KEY_TAPS.length]);
        }
    };
    // The story as the page shows it: rows take effect when shown.
    const story = [];
    const unshown = new Map();
    globalThis.setTimeout = (f, _ms, ...args) => realSetTimeout(f, 0, ...args);
    try {
        return await new Promise((resolve, reject) => {
            const limit = realSetTimeout(
                () => reject(new Error(`seed ${seed}: no ending after ${timeLimitMs} ms and ${waits} waits`)),
                timeLimitMs);
            // The module itself: the game writes before createGame resolves.
            game = {
                arguments: [...args, "--log", "/game.log"],
                wasmBinary: readFileSync(path.join(dist, "game.wasm")),
                storage,
                onNotice: (text) => notices.push(text),
                onRecorded: (line, share, failure) => recorded.push({ line, share, failure }),
                write: (text) => {
                    written += text;
                    if (taps) onWrite(text);
                },
                storyRow: (line, runs) => unshown.set(line, runs),
                storyShow: () => {
                    for (const [line, runs] of unshown) story[line] = runs;
                    unshown.clear();
                },
                print: () => {},
                printErr: (text) => process.stderr.write(text + "\n"),
                onWaitForPlayer: (what) => {
                    ++waits;
                    if (waits === stopAt) {
                        clearTimeout(limit);
                        resolve({ stopped: true, waits, notices, storage, story });
                        return;
                    }
                    if (taps) onWait(what);
                    else if (script.length > 0) game.sendInput(script.shift());
                    else if (policy === "mixed") game.sendInput(what === "click" && questions++ % 2 === 1 ? "n" : "y");
                    else game.sendInput(answer);
                },
                onGameOver: (status, message) => {
                    clearTimeout(limit);
                    const log = game.FS.readFile("/game.log");
                    resolve({ status, message, log: Buffer.from(log), written, story, waits, notices, storage, recorded });
                },
            };
            createGame(game).catch(reject);
        });
    } finally {
        globalThis.setTimeout = realSetTimeout;
    }
}
