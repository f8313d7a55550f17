// The WebAssembly build plays the same games as the native one: for 20
// seeds and both answer policies, a whole game played under node has, byte
// for byte, the transcript the native build writes for that seed,
// allocation and answers. Played with taps instead of keys and clicks (6
// seeds, both policies), and answering Yes and No by turns (4 seeds, keys
// and taps), the games are the same again. Each game's reading-view story
// holds the native transcript's text, line for line, in the game's colours.
//
// A game left at a random wait (a closed tab) and continued by a module
// loaded again with the localStorage it left, for 20 seeds (a third of
// them answering Yes and No by turns), half of them left a second time:
// the continued game's transcript from day 1 is the uninterrupted one, its
// story holds the whole game, and its journal is gone at the ending. A full
// localStorage loses no game; a damaged kept game or one of another
// version is set aside and a new game played. Each game played to its
// ending adds one line to the record, holding what its transcript shows.
//
// QQ_TEST_SEED=N picks the same random waits again.
//
//   node transcript_test.mjs WEB_DIST NATIVE_LOG
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";

import { MemoryStorage, playGame } from "./node_game.mjs";
import { checkStory } from "./story_check.mjs";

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
const uninterrupted = new Map();  // seed -> { policy, allocation, log, waits } of a game played with keys

const GAMES = [];
for (const taps of [false, true]) {
    for (const policy of ["yes", "no", "mixed"]) {
        for (const [i, seed] of SEEDS.entries()) {
            const games = policy === "mixed" ? 4 : taps ? 6 : SEEDS.length;
            if (i < games) GAMES.push({ seed, allocation: ALLOCATIONS[(i + (policy === "mixed")) % ALLOCATIONS.length], policy, taps });
        }
    }
}
let stories = 0;

for (const { seed, allocation, policy, taps } of GAMES) {
    const what = `seed ${seed}, ${allocation.join(",")}, answers ${policy}${taps ? ", with taps" : ""}`;
    const file = path.join(work, `${seed}-${policy}.log`);
    execFileSync(nativeLog, [String(seed), allocation.join(","), policy, file, file + ".marked"]);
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
    const storyFault = checkStory(game.story, text, readFileSync(file + ".marked", "utf8"));
    if (storyFault !== null) {
        console.error(`${what}: the reading view's story is not the game's: ${storyFault}`);
        ++failures;
        continue;
    }
    ++stories;
    const ending = text.includes("恭喜你，你的成绩已经到达了") ? "admitted"
                 : text.includes("你通过强基计划，走进了青穹的校园") ? "admitted through 强基计划"
                 : "not admitted";
    endings.set(ending, (endings.get(ending) ?? 0) + 1);
    ++identical;
    if (!taps && policy !== "mixed" && !uninterrupted.has(seed) && (SEEDS.indexOf(seed) % 2 === 0) === (policy === "yes"))
        uninterrupted.set(seed, { policy, allocation, log: want, waits: game.waits });
}
rmSync(work, { recursive: true, force: true });
const nativeSeconds = (Date.now() - started) / 1000;

// ---- Continued games -------------------------------------------------------------------

const KEY = "qingqiong.journal";
const testSeed = Number(process.env.QQ_TEST_SEED ?? Date.now() % 1000000);
let state = testSeed;
function random(below) {  // mulberry32
    state = (state + 0x6d2b79f5) | 0;
    let t = Math.imul(state ^ (state >>> 15), 1 | state);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return (((t ^ (t >>> 14)) >>> 0) % below);
}
const fromDay1 = (log) => {
    const at = log.indexOf("Day   1:");
    return at < 0 ? Buffer.alloc(0) : log.subarray(at);
};

let continued = 0;
let leftAt = [];
let index = 0;
for (const [seed, game] of uninterrupted) {
    // A third of them with both answers, against that game played whole.
    const mixed = index++ % 3 === 2;
    const { allocation } = game;
    const policy = mixed ? "mixed" : game.policy;
    const what = `seed ${seed}, ${allocation.join(",")}, answers ${policy}, QQ_TEST_SEED=${testSeed}`;
    try {
        const { log, waits } = mixed ? await playGame(dist, { seed, allocation, policy }) : game;
        // Waits after the allocation's clicks are the days' and the questions'.
        const first = allocation.reduce((a, b) => a + b, 0) + 2;
        const stops = [first + random(waits - first + 1)];
        if (seed % 2 === 1 && stops[0] < waits) stops.push(stops[0] + 1 + random(waits - stops[0]));
        let storage = new MemoryStorage();
        let result = await playGame(dist, { seed, allocation, policy, storage, stopAt: stops[0] });
        let at = stops[0];
        for (const stop of [...stops.slice(1), 0]) {
            if (!result.stopped) throw new Error(`the game ended before its wait ${at}`);
            const kept = result.storage.getItem(KEY) ?? "";
            // What the player gave before the wait it was left at.
            const days = Number(/^days (\d+)$/m.exec(kept)?.[1]);
            const answers = (/^answers ([yn]+|-)$/m.exec(kept)?.[1] ?? "?").replace("-", "");
            if (days + answers.length !== at - first)
                throw new Error(`left at wait ${at}, the kept game is ${JSON.stringify(kept)}`);
            // The page reloaded: a new module with what the old one left.
            storage = new MemoryStorage(result.storage.entries());
            result = await playGame(dist, { policy, storage, args: ["--continue"], stopAt: stop && stop - at + 1,
                                            answered: answers.length });
            at = stop;
        }
        if (result.status !== 0) throw new Error(`the continued game ended with status ${result.status}`);
        if (result.notices.length !== 0) throw new Error(`the page was told ${JSON.stringify(result.notices)}`);
        const want = fromDay1(log), got = fromDay1(result.log);
        if (!want.equals(got)) {
            let i = 0;
            while (i < want.length && want[i] === got[i]) ++i;
            const around = (b) => JSON.stringify(b.subarray(Math.max(0, i - 40), i + 60).toString());
            throw new Error(`left at waits ${stops.join(", ")} of ${waits}: the transcripts from day 1 ` +
                            `differ at byte ${i}\n  uninterrupted ${around(want)}\n  continued     ${around(got)}`);
        }
        if (result.storage.getItem(KEY) !== null) throw new Error("the journal is still kept after the ending");
        // The days played again unseen are in the story, to be read back.
        const storyFault = checkStory(result.story, log.toString());
        if (storyFault !== null) throw new Error(`the continued game's story: ${storyFault}`);
        leftAt.push(stops.length);
        ++continued;
    } catch (error) {
        console.error(`${what}: ${error.message}`);
        if (++failures >= 6) break;
    }
}

// Storage that lets the game down: it plays on, and the page hears why.
const keptFor = (seed) => {  // the journal of a game left on its third day
    const { allocation, policy } = uninterrupted.get(seed);
    const clicks = allocation.reduce((a, b) => a + b, 0) + 1;
    return playGame(dist, { seed, allocation, policy, stopAt: clicks + 3 })
        .then((r) => r.storage.getItem(KEY));
};
const [aSeed] = uninterrupted.keys();
const journal = aSeed === undefined ? "" : await keptFor(aSeed);
// The journal of its last wait, one day on: a game that has reached its ending.
const ended = aSeed === undefined ? "" : await playGame(dist, {
    seed: aSeed, allocation: uninterrupted.get(aSeed).allocation, policy: uninterrupted.get(aSeed).policy,
    stopAt: uninterrupted.get(aSeed).waits,
}).then((r) => r.storage.getItem(KEY).replace(/^days 99$/m, "days 100"));
const STORAGE_CASES = aSeed === undefined ? [] : [
    { what: "a full localStorage", full: true, args: ["--seed", String(aSeed)],
      notice: /存储已满/, same: true },
    { what: "a damaged kept game", kept: journal.replace(/^days \d+$/m, "days 101"),
      notice: /^上次的一局已损坏，已另存；这是新的一局$/, aside: "damaged-1" },
    { what: "a damaged kept game, with one set aside before", kept: "garbage\n",
      before: [[`${KEY}.damaged-1`, "older"]], notice: /已损坏/, aside: "damaged-2" },
    { what: "a kept game of another version", kept: journal.replace(/^version .*$/m, "version 0.0.1"),
      notice: /^上次的一局是另一个版本的，已另存；这是新的一局$/, aside: "other-version-1" },
    { what: "a kept game longer than any", kept: "x".repeat(5000), notice: /已损坏/, aside: "damaged-1" },
    // A new game over a kept one puts that one aside before its first save.
    { what: "a kept game under a ?seed=N link", kept: journal, args: ["--seed", String(aSeed)],
      notice: /^上一局已另存；这是新的一局$/, aside: "earlier-1", same: true },
    { what: "a kept game that has reached its ending", kept: ended,
      notice: /^上次的一局已经结束，已另存；这是新的一局$/, aside: "ended-1" },
    // Nowhere to set it aside: it stays, and the new game is not kept over it.
    { what: "a damaged kept game in a full localStorage", full: true, kept: "garbage\n",
      notice: /^上次的一局已损坏，也没能另存；这一局不保存$/, stays: true },
];
for (const c of STORAGE_CASES) {
    const entries = [...(c.before ?? []), ...(c.kept !== undefined ? [[KEY, c.kept]] : [])];
    const storage = new MemoryStorage(entries, { full: c.full });
    const { allocation, policy, log } = uninterrupted.get(aSeed);
    try {
        const r = await playGame(dist, { seed: aSeed, allocation, policy, storage, args: c.args ?? ["--continue"] });
        if (r.status !== 0) throw new Error(`the game ended with status ${r.status}`);
        if (r.notices.length !== 1 || !c.notice.test(r.notices[0]))
            throw new Error(`the page was told ${JSON.stringify(r.notices)}`);
        if (c.same && !r.log.equals(log)) throw new Error("the game is not the seed's");
        if (!r.log.toString().includes("Day 100:")) throw new Error("no whole new game");
        if (c.aside && storage.getItem(`${KEY}.${c.aside}`) !== c.kept)
            throw new Error(`the kept text is not under ${KEY}.${c.aside}: ${JSON.stringify(storage.entries())}`);
        for (const [k, v] of c.before ?? [])
            if (storage.getItem(k) !== v) throw new Error(`${k} was changed`);
        if (storage.getItem(KEY) !== (c.stays ? c.kept : null))
            throw new Error(`after the ending the journal is ${JSON.stringify(storage.getItem(KEY))}`);
    } catch (error) {
        console.error(`${c.what}: ${error.message}`);
        ++failures;
    }
}

// ---- The record ---------------------------------------------------------------------
//
// A game played to its ending adds one line to the record in the page's
// storage, with the facts its transcript shows, and the page is handed
// that line; what was there before stays, byte for byte.
const RECORD = "qingqiong.record";

// What the transcript shows of the game: the final exam's marks, the total,
// the rank, the ending and how many questions were asked.
function facts(log) {
    const text = log.toString();
    const exam = text.slice(text.lastIndexOf("你的考试成绩公布了"));
    const marks = ["语文", "数学", "英语", "综合"].map((s) => new RegExp(`${s}成绩：(\\d+)`).exec(exam)?.[1]);
    const sum = /你的总分：(\d+) +本省排名：(\d+)/.exec(exam);
    return {
        marks: marks.join(","), total: sum?.[1], rank: sum?.[2],
        ending: exam.includes("恭喜你，你的成绩已经到达了") ? "admitted"
              : exam.includes("你通过强基计划，走进了青穹的校园") ? "qiangji" : "missed",
        questions: (text.match(/\( Yes \) +\( No \)/g) ?? []).length,
    };
}
const fieldsOf = (line) => Object.fromEntries(line.split(" ").slice(2).map((w) => w.split("=")));
const now = new Date();
const today = `${now.getFullYear()}${String(now.getMonth() + 1).padStart(2, "0")}${String(now.getDate()).padStart(2, "0")}`;

// localStorage whose record alone cannot be used (a browser that refuses a key).
class RefusingStorage extends MemoryStorage {
    getItem(key) {
        if (key === RECORD) throw new Error("refused");
        return super.getItem(key);
    }
}

const damaged = "qingqiong-record 1 when=2027-01-04T21:09:07+0800 seed=oops\n" +
                "qingqiong-record 2 when=2027-01-04T21:09:07+0800 future=yes\n";
const RECORD_CASES = aSeed === undefined ? [] : [
    { what: "a first game" },
    { what: "a game after a damaged line and one of another format", before: damaged },
    // A line cut short does not swallow the next: the game's own starts anew.
    { what: "a game after a line cut short", before: damaged + "qingqiong-record 1 when=", cut: true },
    { what: "a game in a full localStorage", storage: () => new MemoryStorage([], { full: true }), failure: "full" },
    { what: "a game where the record cannot be read", storage: () => new RefusingStorage(), failure: "unusable" },
    { what: "a game that keeps nothing (--no-save)", args: ["--no-save"], unrecorded: true },
    // The day's game twice: the first counts, the second is a retry.
    { what: "the day's game", args: ["--daily"], daily: today },
    { what: "the day's game again", args: ["--daily"], daily: `${today}-retry`, again: true },
];
let recordStorage = null;
for (const c of RECORD_CASES) {
    const { allocation, policy } = uninterrupted.get(aSeed);
    try {
        if (!c.again)
            recordStorage = c.storage ? c.storage() : new MemoryStorage(c.before ? [[RECORD, c.before]] : []);
        const storage = recordStorage;
        const before = c.failure ? null : storage.getItem(RECORD);
        const r = await playGame(dist, { seed: aSeed, allocation, policy, storage,
                                         args: c.args ?? ["--seed", String(aSeed)] });
        if (r.status !== 0) throw new Error(`the game ended with status ${r.status}`);
        if (c.unrecorded) {
            if (r.recorded.length !== 0 || storage.getItem(RECORD) !== null)
                throw new Error(`recorded: ${JSON.stringify(r.recorded)}, ${JSON.stringify(storage.getItem(RECORD))}`);
            continue;
        }
        if (r.recorded.length !== 1) throw new Error(`the page was handed ${JSON.stringify(r.recorded)}`);
        const { line, share, failure } = r.recorded[0];
        if (failure !== (c.failure ?? null)) throw new Error(`recorded with failure ${failure}`);
        if (c.failure === undefined) {
            const want = (before ?? "") + (c.cut ? "\n" : "") + line + "\n";
            const after = storage.getItem(RECORD);
            if (after !== want) throw new Error(`the record is ${JSON.stringify(after)}, not ${JSON.stringify(want)}`);
        } else if (storage instanceof MemoryStorage && storage.map.has(RECORD)) {
            throw new Error(`a record that could not be written holds ${JSON.stringify(storage.map.get(RECORD))}`);
        }
        // The line holds the game as its transcript shows it.
        const seen = facts(r.log);
        const answers = Array.from({ length: seen.questions },
                                   (_, i) => (policy === "yes" || (policy === "mixed" && i % 2 === 0) ? "y" : "n"));
        const got = fieldsOf(line);
        const want = {
            seed: c.daily ? today : String(aSeed), allocation: allocation.join(","), answers: answers.join("") || "-",
            marks: seen.marks, total: seen.total, rank: seen.rank, ending: seen.ending, daily: c.daily ?? "-",
        };
        const wrong = Object.keys(want).filter((k) => got[k] !== want[k]);
        if (!line.startsWith("qingqiong-record 1 ") || wrong.length > 0 ||
            !/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d{4}$/.test(got.when))
            throw new Error(`the line ${JSON.stringify(line)} does not show the game (${wrong.join(", ")}: ` +
                            `${JSON.stringify(want)})`);
        // The page adds its own link to the share text.
        if (!share.includes(`总分 ${seen.total}，本省排名 ${seen.rank}`) || /http|seed/.test(share))
            throw new Error(`the share text is ${JSON.stringify(share)}`);
    } catch (error) {
        console.error(`the record, ${c.what}: ${error.message}`);
        ++failures;
    }
}

console.log(`${identical} of ${GAMES.length} games identical to the native transcript, ${stories} stories ` +
            `holding its lines in its colours, in ${nativeSeconds.toFixed(1)} s; endings: ` +
            [...endings].map(([e, n]) => `${e} ${n}`).join(", "));
console.log(`${continued} of ${uninterrupted.size} games left and continued (${leftAt.filter((n) => n === 2).length} ` +
            `of them twice) identical to the uninterrupted transcript from day 1, QQ_TEST_SEED=${testSeed}; ` +
            `${STORAGE_CASES.length} cases of storage that lets the game down, ${RECORD_CASES.length} of the record`);
process.exit(failures === 0 ? 0 : 1);
