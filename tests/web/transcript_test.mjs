// The WebAssembly build plays the same games as the native one: for 20
// seeds and both answer policies, a whole game played under node has, byte
// for byte, the transcript the native build writes for that seed,
// allocation and answers. Played with taps instead of keys and clicks (6
// seeds, both policies), the games are the same again.
//
//   node transcript_test.mjs WEB_DIST NATIVE_LOG
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";

import { playGame } from "./node_game.mjs";

const [dist, nativeLog] = process.argv.slice(2);
if (!dist || !nativeLog) {
    console.error("usage: node transcript_test.mjs WEB_DIST NATIVE_LOG");
    process.exit(2);
}

// Allocations from lopsided to even, so that many paths of the game are taken.
const ALLOCATIONS = [
    [10, 10, 0, 0], [5, 5, 5, 5], [0, 0, 10, 10], [4, 3, 3, 10], [8, 2, 6, 4],
    [1, 9, 0, 10], [7, 7, 3, 3], [0, 10, 10, 0], [3, 4, 3, 10], [6, 1, 8, 5],
];
const SEEDS = Array.from({ length: 20 }, (_, i) => 1 + i * 104729);
const work = mkdtempSync(path.join(tmpdir(), "qq-web-"));
let failures = 0;
let identical = 0;
const endings = new Map();
const started = Date.now();

const GAMES = [];
for (const taps of [false, true]) {
    for (const policy of ["yes", "no"]) {
        for (const [i, seed] of SEEDS.entries()) {
            if (!taps || i < 6) GAMES.push({ seed, allocation: ALLOCATIONS[i % ALLOCATIONS.length], policy, taps });
        }
    }
}

for (const { seed, allocation, policy, taps } of GAMES) {
    const what = `seed ${seed}, ${allocation.join(",")}, answers ${policy}${taps ? ", with taps" : ""}`;
    const file = path.join(work, `${seed}-${policy}.log`);
    execFileSync(nativeLog, [String(seed), allocation.join(","), policy, file]);
    const want = readFileSync(file);
    let game;
    try {
        game = await playGame(dist, { seed, allocation, policy, taps });
    } catch (error) {
        console.error(`${what}: ${error.message}`);
        if (++failures === 3) break;  // a game that hangs takes its whole time limit
        continue;
    }
    if (game.status !== 0) {
        console.error(`${what}: the game ended with status ${game.status}`);
        ++failures;
        continue;
    }
    if (!want.equals(game.log)) {
        let at = 0;
        while (at < want.length && want[at] === game.log[at]) ++at;
        const around = (b) => JSON.stringify(b.subarray(Math.max(0, at - 40), at + 60).toString());
        console.error(`${what}: the transcripts differ at byte ${at} ` +
                      `(native ${want.length} bytes, wasm ${game.log.length})\n` +
                      `  native ${around(want)}\n  wasm   ${around(game.log)}`);
        ++failures;
        continue;
    }
    // The page was given everything, the lines after the last wait too.
    const lastLine = want.toString().trimEnd().split("\n").pop();
    if (!game.written.trimEnd().endsWith(lastLine)) {
        console.error(`${what}: the terminal never got the last line ${JSON.stringify(lastLine)}; ` +
                      `it ends ${JSON.stringify(game.written.slice(-120))}`);
        ++failures;
        continue;
    }
    const text = want.toString();
    const ending = text.includes("恭喜你，你的成绩已经到达了") ? "admitted"
                 : text.includes("你通过强基计划，走进了青穹的校园") ? "admitted through 强基计划"
                 : "not admitted";
    endings.set(ending, (endings.get(ending) ?? 0) + 1);
    ++identical;
}
rmSync(work, { recursive: true, force: true });

console.log(`${identical} of ${GAMES.length} games identical to the native transcript ` +
            `in ${((Date.now() - started) / 1000).toFixed(1)} s; endings: ` +
            [...endings].map(([e, n]) => `${e} ${n}`).join(", "));
process.exit(failures === 0 ? 0 : 1);
