// The page: the game in WebAssembly, shown in one of two views. The grid
// is an 80x30 xterm.js terminal, the console as the game draws it; the
// reading view (文字) flows the game's text at a readable size, for phones
// and narrow windows. On a touch screen, and always in the reading view,
// large controls for what the game waits for sit below or beside it.
//
// ?seed=N plays the game `qingqiong --seed N` plays, ?daily=1 the day's
// game (`qingqiong --daily`). Everything loads from
// this page's own folder, and after one visit from the service worker's
// cache when there is no network. The game in progress is kept in
// localStorage at each wait for the player; a page opened without ?seed
// continues it where it stopped (`qingqiong --continue`), and 重新开始
// drops it for a new game, once the player has said so.
//
// Each game played to its ending is recorded in localStorage (the game's
// own record line, `qingqiong --record`'s), which 战绩 lists; the ending
// offers 分享 (the game's share text and a link that plays it again) and
// shows how often the same choices end each way, from a second instance
// of the game's module playing ten thousand of them.
import createGame, { JOURNAL_KEY } from "./game.mjs";
import { Controls, zoneTarget } from "./controls.js";
import { Story } from "./story.js";

const COLUMNS = 80;
const ROWS = 30;

// The Windows console's sixteen colours, in ANSI order; the default text is
// its start-up attribute, light grey on black.
const THEME = {
    foreground: "#c0c0c0", background: "#000000",
    cursor: "#c0c0c0", cursorAccent: "#000000",
    black: "#000000", red: "#800000", green: "#008000", yellow: "#808000",
    blue: "#000080", magenta: "#800080", cyan: "#008080", white: "#c0c0c0",
    brightBlack: "#808080", brightRed: "#ff0000", brightGreen: "#00ff00", brightYellow: "#ffff00",
    brightBlue: "#0000ff", brightMagenta: "#ff00ff", brightCyan: "#00ffff", brightWhite: "#ffffff",
};

// Widths as the game counts them: ASCII one cell, every other character
// two, as in a GBK console. The game never prints control characters.
const GAME_WIDTHS = {
    version: "qingqiong",
    wcwidth: (codepoint) => (codepoint < 0x80 ? 1 : 2),
    charProperties: (codepoint) => (codepoint < 0x80 ? 1 : 2) << 1,
};

// Room for the toolbar, the status line and the controls, below the grid
// or beside it (CSS px): on a touch screen the controls are there too.
const ASIDE = { below: 170, beside: 170 };
const TOUCH_ASIDE = { below: 380, beside: 340 };
// More room at the ending (not on a touch screen, whose aside has it
// already): the odds of the player's choices under its buttons.
const ENDING_ROOM = { below: 60, beside: 70 };
// How far a finger may slide and still tap (CSS px): a finger is no mouse.
const TAP_SLOP = 12;
// A tap on the grid goes to the nearest of the game's zones this near (CSS px).
const ZONE_REACH = 24;
// Glyphs smaller than this (CSS px) are too small to read on a phone: there
// the reading view is the one shown first.
const READABLE_GRID_FONT = 14;
// The story's font sizes (CSS px): A− and A+ step between them.
const STORY_FONT = { least: 16, first: 18, most: 30, step: 2 };

const VIEW_KEY = "qingqiong.view";
const FONT_KEY = "qingqiong.font";

const main = document.querySelector("main");
const aside = document.getElementById("aside");
const status = document.getElementById("status");
const hint = document.getElementById("hint");
const again = document.getElementById("again");
const restart = document.getElementById("restart");
const storyElement = document.getElementById("story");
const viewport = document.querySelector('meta[name="viewport"]');

function remembered(key) {
    try {
        return localStorage.getItem(key);
    } catch (e) {
        return null;  // storage disabled: nothing remembered
    }
}
function remember(key, value) {
    try {
        localStorage.setItem(key, value);
    } catch (e) {
        // Forgotten next time; this page goes on as chosen.
    }
}

const GRID_FONTS = '"Noto Sans Mono CJK SC", "WenQuanYi Zen Hei Mono", "Sarasa Mono SC", ' +
                   '"NSimSun", "SimSun", "WenQuanYi Zen Hei", monospace';

// The grid is an xterm.js terminal, fetched only once the grid is shown
// (the reading view needs none of its 345 KB). Until then what the game
// writes is kept, and written to it whole when it comes: the terminal is
// then what it would have been from the start.
let terminal = null;
let grid = null;  // its screen element, 80x30 cells
let unwritten = [];
let terminalComing = null;

function write(text) {
    if (terminal !== null) terminal.write(text);
    else unwritten.push(text);
}

function loadStyle(href) {
    return new Promise((resolve, reject) => {
        const link = document.createElement("link");
        link.rel = "stylesheet";
        link.href = href;
        link.onload = resolve;
        link.onerror = () => reject(new Error(`${href} did not load`));
        document.head.prepend(link);  // style.css after it still wins
    });
}

function makeTerminal() {
    terminalComing ??= Promise.all([import("./vendor/xterm.mjs"), loadStyle("vendor/xterm.css")]).then(([xterm]) => {
        terminal = new xterm.Terminal({
            cols: COLUMNS,
            rows: ROWS,
            scrollback: 0,
            theme: THEME,
            fontFamily: GRID_FONTS,
            fontSize: 16,
            cursorBlink: false,
            allowProposedApi: true,  // the width rule
        });
        terminal.unicode.register(GAME_WIDTHS);
        terminal.unicode.activeVersion = GAME_WIDTHS.version;
        terminal.open(document.getElementById("terminal"));
        grid = terminal.element.querySelector(".xterm-screen");
        // The game reads keys, never typed text: a read-only input field
        // still gets every key, without the blinking caret whose repaints
        // would be the only work of a page waiting for the player, and
        // (with inputmode none) brings up no on-screen keyboard on a phone;
        // a tablet's keyboard types into it once a tap has focused it.
        terminal.textarea.readOnly = true;
        terminal.textarea.setAttribute("inputmode", "none");
        // Keys as typed and the mouse reports xterm.js makes of clicks.
        terminal.onData((data) => {
            played();
            game.sendInput(data);
        });
        terminal.write(unwritten.join(""));
        unwritten = null;
        page.terminal = terminal;
    });
    return terminalComing;
}

const story = new Story(storyElement, document.getElementById("newest"));

// A finger plays here (or has touched the page): the controls are shown.
let touch = matchMedia("(pointer: coarse)").matches;

// ---- The grid fits the window ---------------------------------------------------

function gridBox() {
    return grid.getBoundingClientRect();
}

// The grid font fit() would find, guessed before the terminal is there
// from a sample of the grid's font: xterm.js makes a cell as wide as a
// Latin glyph and as high as a line.
function gridFontGuess() {
    const sample = document.createElement("span");
    sample.style.cssText = `position:absolute;visibility:hidden;white-space:pre;line-height:normal;` +
        `font-size:20px;font-family:${GRID_FONTS.replaceAll('"', "'")}`;
    sample.textContent = "W".repeat(COLUMNS);
    document.body.append(sample);
    const at = sample.getBoundingClientRect();
    sample.remove();
    if (at.width === 0 || at.height === 0) return 0;
    const { below, beside } = fontsThatFit({ w: at.width / 20, h: (at.height * ROWS) / 20 });
    return Math.max(below, beside);
}

// The largest fonts at which the grid, `perPx` (its width and height per
// px of font), fits the window with the aside below it or beside it.
function fontsThatFit(perPx) {
    const width = document.documentElement.clientWidth;
    const height = window.innerHeight;
    const reserve = asideRoom();
    return {
        below: Math.min(width / perPx.w, (height - reserve.below) / perPx.h),
        beside: Math.min((width - reserve.beside) / perPx.w, height / perPx.h),
    };
}

// The room the aside takes beside or below the grid.
function asideRoom() {
    if (touch) return TOUCH_ASIDE;
    if (page.over === null) return ASIDE;
    return { below: ASIDE.below + ENDING_ROOM.below, beside: ASIDE.beside + ENDING_ROOM.beside };
}

function setFontSize(size) {
    terminal.options.fontSize = size;
    return gridBox();
}

// The largest font with which all 80x30 cells are seen, the aside below
// the grid (portrait, narrow windows) or beside it (wide ones). The cells
// keep the font's own proportions. Returns the font size, 0 if the grid
// cannot be measured.
function fit() {
    if (terminal === null) return 0;
    const width = document.documentElement.clientWidth;
    const height = window.innerHeight;
    const reserve = asideRoom();
    const reference = 20;
    const at = setFontSize(reference);
    if (at.width === 0 || at.height === 0) return 0;  // not laid out: nothing to measure
    const { below, beside } = fontsThatFit({ w: at.width / reference, h: at.height / reference });
    const layout = beside > below ? "beside" : "below";
    main.classList.toggle("beside", layout === "beside");
    main.classList.toggle("below", layout === "below");
    aside.style.width = layout === "beside" ? `${reserve.beside}px` : "100%";
    aside.style.height = layout === "beside" ? "auto" : `${reserve.below}px`;
    const room = layout === "beside"
        ? { w: width - reserve.beside, h: height } : { w: width, h: height - reserve.below };
    const fits = (box) => box.width <= room.w && box.height <= room.h;
    // Cells are whole device pixels, so the size is found by trying, from
    // the proportional guess, in steps of a quarter pixel.
    let size = Math.max(1, Math.floor(Math.max(below, beside) * 4) / 4);
    if (fits(setFontSize(size))) {
        for (let step = 0; step < 16 && fits(setFontSize(size + 0.25)); ++step) size += 0.25;
    } else {
        while (size > 1 && !fits(setFontSize(size - 0.25))) size -= 0.25;
        size = Math.max(1, size - 0.25);
    }
    setFontSize(size);
    return size;
}

let fitPending = false;
function fitSoon() {
    if (fitPending || page.view !== "grid" || terminal === null) return;
    fitPending = true;
    requestAnimationFrame(() => {
        fitPending = false;
        if (page.view === "grid") fit();
    });
}

// ---- The two views ----------------------------------------------------------------

// For tests and the curious: the terminal, the story, how often the game
// has waited for the player and what for while it waits ("key", "click"),
// the wait's view (what the controls offer), whether it is over, whether
// it is a kept game continued, whether another tab keeps its game instead
// of this one (unkept), the view shown ("grid", "story"; the terminal is
// null until the grid has been shown), whether the service worker has
// kept every file for play with no network (offline: "ready"), and the
// game's version the page shows (written in when the page was built).
// At the ending: what the game recorded (recorded: {line, share, failure}),
// how the share button last shared it (shared: "share", "clipboard",
// "shown"), and the odds of the game's choices once they are computed
// (odds: the module's figures, with ms, the time they took).
const page = {
    terminal: null, story, waitsForPlayer: 0, waiting: null, waitView: null, over: null, continued: false,
    unkept: false, view: "grid", setView: null, offline: null,
    version: document.getElementById("version").lastChild.textContent.trim(),
    daily: false, recorded: null, shared: null, odds: null,
};
window.qingqiong = page;

let storyFont = Number(remembered(FONT_KEY)) || STORY_FONT.first;

function setStoryFont(size) {
    storyFont = Math.min(STORY_FONT.most, Math.max(STORY_FONT.least, size));
    storyElement.style.fontSize = `${storyFont}px`;
    document.getElementById("smaller").setAttribute("aria-disabled", String(storyFont <= STORY_FONT.least));
    document.getElementById("larger").setAttribute("aria-disabled", String(storyFont >= STORY_FONT.most));
}

// Resolves once the view is shown (the grid may have its terminal to fetch).
function setView(view, { save = true } = {}) {
    page.view = view;
    const reading = view === "story";
    main.classList.toggle("story-view", reading);
    main.classList.toggle("grid-view", !reading);
    document.documentElement.classList.toggle("story-view", reading);
    storyElement.hidden = !reading;
    document.getElementById("terminal").hidden = reading;
    document.getElementById("view-story").setAttribute("aria-pressed", String(reading));
    document.getElementById("view-grid").setAttribute("aria-pressed", String(!reading));
    // The reading view may be zoomed with two fingers; the grid never.
    viewport.content = "width=device-width, initial-scale=1, viewport-fit=cover" +
        (reading ? "" : ", maximum-scale=1");
    if (reading) {
        aside.style.width = aside.style.height = "";
        main.classList.remove("beside", "below");
        story.toEnd();
    }
    if (save) remember(VIEW_KEY, view);
    showControls();
    tellWhatToDo();
    if (reading) return Promise.resolve();
    return makeTerminal().then(() => {
        if (page.view !== "grid") return;  // the player went back meanwhile
        fit();
        terminal.refresh(0, ROWS - 1);
        terminal.focus();
    }, (error) => {
        status.textContent = `无法载入终端（${error.message}）。`;
    });
}
page.setView = setView;

// The view a player sees first: the one chosen before, else the reading
// view where a finger would have to read the grid's glyphs too small.
function firstView() {
    const chosen = remembered(VIEW_KEY);
    if (chosen === "story" || chosen === "grid") return chosen;
    const font = gridFontGuess();
    return matchMedia("(pointer: coarse)").matches && font > 0 && font < READABLE_GRID_FONT ? "story" : "grid";
}

// ---- The controls and the status line ---------------------------------------------

const controls = new Controls((x, y) => {
    story.toEnd();  // the player goes on: the newest text in view
    played();
    if (game.sendTap) game.sendTap(x, y);
});

// The keyboard follows the controls for a player who uses one.
let keysUsed = false;
document.addEventListener("keydown", () => { keysUsed = true; }, true);
controls.keyboard = () => keysUsed || !touch;

// Shown in the reading view, and on a touch screen in the grid too.
function showControls() {
    const shown = page.view === "story" || touch;
    document.getElementById("controls").classList.toggle("offered", shown);
    hint.textContent = page.view === "grid" && touch && page.over === null ? "字太小？点「文字」，换成大字的阅读视图" : "";
}

// What to do now, said where a finger or the reading view plays.
const TO_DO = {
    allocation: "点 − 或 + 分配点数，用完后点 开始！",
    key: { story: "点 下一天，或轻触文字，继续", grid: "点 下一天，或轻触屏幕，继续" },
    question: "点 是 或 否 回答",
};

// A line for the player (a kept game that could not be continued, a
// failed save), shown while the game plays on, before what to do; one that
// only says where the game stands (continued) goes once the player plays.
let notice = "";
let noticeLasts = true;
function tell(text, lasts = true) {
    notice = text;
    noticeLasts = lasts;
    tellWhatToDo();
}
let inputSeen = false;  // the player has pressed, typed or tapped something
function played() {
    inputSeen = true;
    if (noticeLasts || notice === "") return;
    notice = "";
    tellWhatToDo();
}

function tellWhatToDo() {
    if (page.over !== null) return;
    const view = page.waitView;
    let todo = "";
    if ((touch || page.view === "story") && view !== null && view.kind in TO_DO) {
        todo = TO_DO[view.kind];
        if (typeof todo === "object") todo = todo[page.view];
    }
    status.textContent = notice || todo;
}

// ---- The game -------------------------------------------------------------------

// Where the unfinished game is kept. A ?seed=N link always starts that
// seed afresh, and ?daily=1 the day's game: a kept game stays until the
// new game's first save (once its allocation is made) replaces it.
function keptGame() {
    try {
        return localStorage.getItem(JOURNAL_KEY) !== null;
    } catch (e) {
        return false;  // storage disabled: nothing kept, nothing to continue
    }
}
const asked = new URLSearchParams(location.search);
const seed = asked.get("seed");
// The day's game, seeded by the game with the local date.
const daily = seed === null && asked.has("daily");
page.daily = daily;

// One tab at a time keeps its game: the one that holds the lock, for as
// long as it is open. Another plays, keeps nothing and touches nothing of
// the first's. Where the browser has no such locks (plain http on another
// host) every tab keeps its game, as before.
function holdTheKeptGame() {
    if (!navigator.locks) return Promise.resolve(true);
    return new Promise((resolve) => {
        navigator.locks.request(JOURNAL_KEY, { ifAvailable: true }, (lock) => {
            resolve(lock !== null);
            return lock === null ? undefined : new Promise(() => {});  // held while the page lives
        }).catch(() => resolve(true));
    });
}

const game = {
    arguments: [],
    journalKey: JOURNAL_KEY,
    write,
    storyRow: (line, runs) => story.row(line, runs),
    storyShow: () => story.show(),
    print: (text) => console.log(text),
    printErr: (text) => console.error(text),
    onWaitForPlayer: (what) => {
        page.waitsForPlayer += 1;
        page.waiting = what;
        if (page.waitsForPlayer === 1) keepForOffline();
    },
    onWait: (what, view) => {
        if (what === null) page.waiting = null;
        if (view !== null) page.waitView = view;
        if (view !== null && view.kind !== "allocation") begun = true;
        controls.wait(view);
        if (what !== null) tellWhatToDo();
    },
    onContinued: () => {
        page.continued = true;
        tell("接着上次的一局", false);
        restart.hidden = false;
    },
    onNotice: tell,
    onRecorded: (line, share, failure) => {
        page.recorded = { line, share, failure };
    },
    onGameOver: (code, message) => {
        page.over = { code, message };
        page.waiting = null;
        if (message) {
            write(`\x1b[0;91m${message.replaceAll("\n", "\r\n")}\x1b[0m`);
            for (const line of message.split("\n")) story.note(line, "message");
        }
        write("\x1b[?25l");  // no cursor block on the last screen
        status.textContent = code === 0 && !message ? "游戏结束。" : "";
        if (page.unkept) status.textContent += "这一局没有保存：另一个标签页里的一局正在保存。";
        restart.hidden = true;
        controls.over();
        dailyButton.hidden = false;
        if (page.recorded !== null) atTheEnding(page.recorded);
        showControls();
        fitSoon();  // the ending's aside may want more room
    },
};
again.addEventListener("click", () => location.assign("./"));

// ---- The toolbar ------------------------------------------------------------------

document.getElementById("view-story").addEventListener("click", () => setView("story"));
document.getElementById("view-grid").addEventListener("click", () => setView("grid"));
document.getElementById("smaller").addEventListener("click", () => {
    setStoryFont(storyFont - STORY_FONT.step);
    remember(FONT_KEY, String(storyFont));
});
document.getElementById("larger").addEventListener("click", () => {
    setStoryFont(storyFont + STORY_FONT.step);
    remember(FONT_KEY, String(storyFont));
});

// 重新开始 asks first. Then the kept game is dropped, and this one (which
// may still be drawing a day) keeps itself no more, so that the new page
// finds nothing to continue. A link of 战绩's that would leave a game in
// play asks too.
const confirmBox = document.getElementById("confirm");
const confirmDrop = document.getElementById("confirm-drop");
let focusBeforeConfirm = null;
let onConfirmed = null;
function closeConfirm() {
    confirmBox.hidden = true;
    if (focusBeforeConfirm) focusBeforeConfirm.focus();
}
function ask(question, yes, then) {
    focusBeforeConfirm = document.activeElement;
    document.getElementById("confirm-text").textContent = question;
    confirmDrop.textContent = yes;
    onConfirmed = then;
    confirmBox.hidden = false;
    document.getElementById("confirm-keep").focus();
}
restart.addEventListener("click", () => ask("放弃这一局，重新开始？这一局会就此丢掉。", "重新开始", () => {
    game.dropJournal();
    location.assign("./");
}));
document.getElementById("confirm-keep").addEventListener("click", closeConfirm);
confirmDrop.addEventListener("click", () => onConfirmed?.());
confirmBox.addEventListener("keydown", (event) => {
    if (event.key === "Escape") {
        closeConfirm();
        event.preventDefault();
    } else if (event.key === "Tab") {  // the keyboard stays in the question
        const buttons = [...confirmBox.querySelectorAll("button")];
        const at = buttons.indexOf(document.activeElement);
        buttons[(at + (event.shiftKey ? buttons.length - 1 : 1)) % buttons.length].focus();
        event.preventDefault();
    }
    event.stopPropagation();
});

// ---- The record, 分享 and the odds at the ending -----------------------------------

const ENDINGS = [["admitted", "考入青穹"], ["qiangji", "强基计划"], ["missed", "未被录取"]];
const ENDING_ZH = new Map(ENDINGS);
const SUBJECTS_ZH = ["语文", "数学", "英语", "综合"];
// The odds are those of the simulator's games from seed 1 on, as
// `qingqiong-sim --games 10000 --seed 1` plays them.
const ODDS_GAMES = 10000;
const ODDS_SEED = 1;
const RECORD_PAGE = 100;  // games 战绩 lists at a time

const dailyButton = document.getElementById("daily");
const dailyMark = document.getElementById("daily-mark");
const shareButton = document.getElementById("share");
const shareText = document.getElementById("share-text");
const oddsLine = document.getElementById("odds");
dailyMark.hidden = !daily;

// A whole number in plain digits up to `most`, as the game reads one; else null.
function whole(text, most) {
    return text !== undefined && /^\d+$/.test(text) && Number(text) <= most ? Number(text) : null;
}
function fourWhole(text, most) {
    const values = text === undefined ? [] : text.split(",").map((part) => whole(part, most));
    return values.length === 4 && !values.includes(null) ? values : null;
}

// A line of the record as the game reads it (app/record.cpp): the game, or
// null for a line of another format or a damaged one.
function recordGame(line) {
    const words = line.split(" ");
    if (words.length < 2 || words[0] !== "qingqiong-record" || words[1] !== "1") return null;
    const fields = new Map();
    for (const word of words.slice(2)) {
        const eq = word.indexOf("=");
        // A key given twice is no line the game wrote.
        if (eq <= 0 || fields.has(word.slice(0, eq))) return null;
        fields.set(word.slice(0, eq), word.slice(eq + 1));
    }
    const answers = fields.get("answers");
    const g = {
        when: fields.get("when"), version: fields.get("version"), seed: whole(fields.get("seed"), 0xffffffff),
        allocation: fourWhole(fields.get("allocation"), 10), answers: answers === "-" ? "" : answers,
        marks: fourWhole(fields.get("marks"), 1000), total: whole(fields.get("total"), 4000),
        rank: whole(fields.get("rank"), 100000000), ending: fields.get("ending"), daily: fields.get("daily"),
    };
    const fits = Boolean(g.when) && Boolean(g.version) && g.seed !== null && g.allocation !== null &&
        g.allocation.reduce((a, b) => a + b) === 20 && g.answers !== undefined && /^[yn]{0,8}$/.test(g.answers) &&
        g.marks !== null && g.total !== null && g.rank !== null && ENDING_ZH.has(g.ending) &&
        g.daily !== undefined && /^(-|\d{8}(-retry)?)$/.test(g.daily);
    if (!fits) return null;
    if (g.daily === "-") g.daily = "";
    return g;
}

// The record's games, oldest first, and how many of its lines are none
// (a last line with no line feed was cut short: none either).
function readRecord(text) {
    const games = [];
    let skipped = 0;
    const lines = text.split("\n");
    lines.forEach((line, i) => {
        const played = i < lines.length - 1 ? recordGame(line) : null;
        if (played !== null) games.push(played);
        else if (line !== "") ++skipped;
    });
    return { games, skipped };
}

// A percentage as the game prints it (%.1f: a tie such as 6.25 goes to
// the even digit, where toFixed would round it up).
function percent(value) {
    let text = value.toFixed(1);
    if (Number.isInteger(value * 20) && !Number.isInteger(value * 10)) {
        const up = Math.round(value * 10);
        text = ((up % 2 === 0 ? up : up - 1) / 10).toFixed(1);
    }
    return `${text}%`;
}

const dateOf = (g) => g.when.slice(0, 10);
const minuteOf = (g) => g.when.slice(0, 16).replace("T", " ");
const allocationOf = (g) => g.allocation.map((level, k) => `${SUBJECTS_ZH[k]}${level}`).join(" ");
const answersOf = (g) => (g.answers === "" ? "无" : [...g.answers].map((a) => (a === "y" ? "是" : "否")).join("、"));
const dailyOf = (g) => (g.daily === "" ? "" : g.daily.endsWith("-retry") ? "重试" : "今日挑战");

// The address that plays a seed's game again.
function replayLink(seed) {
    return `${location.origin}${location.pathname}?seed=${seed}`;
}

// The game reached its ending: 分享, and the odds of its choices. A game
// that could not be recorded is shared all the same.
function atTheEnding({ line, failure }) {
    const played = recordGame(line);
    if (played === null) return;
    if (failure !== null)
        status.textContent += failure === "full" ? "战绩没能记下：浏览器的存储已满。" : "战绩没能记下：浏览器不让保存。";
    if (played.daily !== "") {
        dailyMark.textContent = played.daily.endsWith("-retry") ? "今日挑战 · 重试" : "今日挑战";
        dailyMark.hidden = false;
    }
    shareButton.hidden = false;
    // After the ending is drawn: the odds take the page a moment.
    setTimeout(() => computeOdds(played), 0);
}

dailyButton.addEventListener("click", () => location.assign("./?daily=1"));

// The device's share sheet where it has one, else the clipboard, else the
// text shown to be copied by hand.
shareButton.addEventListener("click", async () => {
    if (page.recorded === null) return;
    const text = `${page.recorded.share} ${replayLink(recordGame(page.recorded.line).seed)}`;
    const data = { text };
    if (typeof navigator.share === "function" && (!navigator.canShare || navigator.canShare(data))) {
        try {
            await navigator.share(data);
            page.shared = "share";
            return;
        } catch (error) {
            if (error?.name === "AbortError") return;  // the player closed the sheet
        }
    }
    try {
        await navigator.clipboard.writeText(text);
        page.shared = "clipboard";
        status.textContent = "已复制";
        return;
    } catch (error) {
        // No clipboard, or not allowed here.
    }
    shareText.value = text;
    shareText.hidden = false;
    shareText.focus();
    shareText.select();
    page.shared = "shown";
    status.textContent = "复制下面的文字来分享";
});

// A second instance of the game's module plays the games, after this one
// has ended (the game's own code; a browser caches its wasm).
function computeOdds(played) {
    const started = performance.now();
    createGame({
        arguments: ["--odds", played.allocation.join(","), played.answers || "-", String(ODDS_GAMES),
                    String(ODDS_SEED)],
        print: () => {},
        printErr: (text) => console.error(text),
        onGameOver: (code, message) => {
            if (code !== 0) return;
            const odds = JSON.parse(message);
            page.odds = { ...odds, ms: performance.now() - started };
            showOdds(odds);
        },
    }).catch((error) => console.warn(`qingqiong: no odds (${error})`));
}

function showOdds(odds) {
    const parts = [];
    for (const [name, zh] of ENDINGS) {
        const e = odds.endings.find((x) => x.ending === name);
        if (e === undefined) continue;
        const part = document.createElement("span");
        part.textContent = `${zh} ${percent(100 * e.share)}（${percent(100 * e.low).slice(0, -1)}–${percent(100 * e.high)}）`;
        parts.push(" ", part);
    }
    const games = odds.games === 10000 ? "一万局" : `${odds.games} 局`;
    const lead = document.createElement("span");
    lead.textContent = `同样的分配和回答，${games}里：`;
    oddsLine.replaceChildren(lead, ...parts);
    oddsLine.hidden = false;
    if (story.follow) story.toEnd();  // the story's view is shorter now
}

// ---- 战绩: the record, newest first ----------------------------------------------------

const recordBox = document.getElementById("record");
const recordOpen = document.getElementById("record-open");
const recordClose = document.getElementById("record-close");
const recordBody = document.getElementById("record-body");
let focusBeforeRecord = null;
let begun = false;  // the game's allocation is made: a game in play

function element(tag, attributes, ...children) {
    const e = document.createElement(tag);
    for (const [k, v] of Object.entries(attributes)) e.setAttribute(k, v);
    e.append(...children);
    return e;
}

// A game in play is left for another only once the player says so.
function leaveFor(url) {
    if (page.over !== null || !(begun || page.continued)) location.assign(url);
    else ask("离开这一局，开始另一局？这一局就不能再接着玩了。", "开始另一局", () => location.assign(url));
}

function playLink(href, text, label) {
    const a = element("a", { class: "play", href }, text);
    if (label) a.setAttribute("aria-label", label);
    a.addEventListener("click", (event) => {
        event.preventDefault();
        leaveFor(href);
    });
    return a;
}

function gameItem(g) {
    const tag = dailyOf(g);
    return element("li", {},
        element("p", { class: "when" }, minuteOf(g), ...(tag ? [" ", element("span", { class: "tag" }, tag)] : [])),
        element("p", {}, `${allocationOf(g)} · 回答 ${answersOf(g)}`),
        element("p", {}, `总分 ${g.total} · 排名 ${g.rank} · `,
                element("span", { class: `ending-${g.ending}` }, ENDING_ZH.get(g.ending))),
        playLink(`./?seed=${g.seed}`, `重玩 · 种子 ${g.seed}`, `重玩 ${minuteOf(g)} 的这一局，种子 ${g.seed}`));
}

function todayTag() {
    const d = new Date();
    return `${d.getFullYear()}${String(d.getMonth() + 1).padStart(2, "0")}${String(d.getDate()).padStart(2, "0")}`;
}

// What `qingqiong --record` prints: the games, each ending's count and
// share, the best total with its seed, and every game newest first.
function fillRecord() {
    const title = document.getElementById("record-title");
    const text = game.readRecord === undefined ? null : game.readRecord();
    if (text === undefined) {
        title.textContent = "战绩";
        recordBody.replaceChildren(element("p", {}, "浏览器的存储读不了，看不到战绩。"));
        return;
    }
    const { games, skipped } = readRecord(text ?? "");
    title.textContent = `战绩：${games.length} 局`;
    const nodes = [];
    if (skipped > 0) nodes.push(element("p", { class: "skipped" }, `有 ${skipped} 行读不懂，已跳过`));
    const today = todayTag();
    const tried = games.some((g) => g.daily.slice(0, 8) === today);
    nodes.push(element("p", { class: "daily" }, playLink("./?daily=1", "今日挑战"), " ",
                       tried ? "今天已经挑战过，再玩算重试" : "每天一局，人人同一个种子"));
    if (games.length === 0) {
        nodes.push(element("p", {}, "还没有玩到结局的一局。"));
        recordBody.replaceChildren(...nodes);
        return;
    }
    nodes.push(element("ul", { class: "endings", "aria-label": "结局" }, ...ENDINGS.map(([name, zh]) => {
        const n = games.filter((g) => g.ending === name).length;
        return element("li", {}, `${zh} ${n}（${percent((100 * n) / games.length)}）`);
    })));
    const best = games.reduce((b, g) => (g.total > b.total ? g : b));  // the first of the best
    nodes.push(element("p", { class: "best" },
        `最高总分 ${best.total}（${dateOf(best)}，${ENDING_ZH.get(best.ending)}，种子 ${best.seed}）`, " ",
        playLink(`./?seed=${best.seed}`, "重玩这一局", `重玩最高总分的一局，种子 ${best.seed}`)));
    const newest = games.slice().reverse();
    const list = element("ol", { class: "games", "aria-label": "每一局，最近的在前" });
    nodes.push(element("h3", {}, "每一局（最近的在前）"), list);
    let shown = 0;
    const more = element("button", { type: "button", id: "record-more" });
    const showMore = () => {
        list.append(...newest.slice(shown, shown + RECORD_PAGE).map(gameItem));
        shown = Math.min(newest.length, shown + RECORD_PAGE);
        more.textContent = `再显示 ${Math.min(RECORD_PAGE, newest.length - shown)} 局`;
        more.hidden = shown === newest.length;
    };
    more.addEventListener("click", () => {
        const first = shown;
        showMore();
        list.children[first]?.querySelector("a")?.focus();
    });
    showMore();
    nodes.push(more);
    recordBody.replaceChildren(...nodes);
}

function openRecord() {
    focusBeforeRecord = document.activeElement;
    fillRecord();
    recordBox.hidden = false;
    recordBody.scrollTop = 0;
    // Nothing behind the panel is reached meanwhile, by keys or a screen reader.
    document.getElementById("stage").inert = aside.inert = true;
    recordClose.focus();
}

function closeRecord() {
    recordBox.hidden = true;
    document.getElementById("stage").inert = aside.inert = false;
    // The grid's keys go to the terminal again.
    if (page.view === "grid" && terminal !== null) terminal.focus();
    else (focusBeforeRecord?.isConnected ? focusBeforeRecord : recordOpen).focus();
}

recordOpen.addEventListener("click", openRecord);
recordClose.addEventListener("click", closeRecord);
recordBox.addEventListener("keydown", (event) => {
    if (event.key === "Escape") {
        closeRecord();
        event.preventDefault();
    } else if (event.key === "Tab") {  // the keyboard stays in the panel
        const all = [...recordBox.querySelectorAll("button, a[href]")].filter((e) => e.getClientRects().length > 0);
        const at = all.indexOf(document.activeElement);
        const next = event.shiftKey ? (at <= 0 ? all.length - 1 : at - 1) : (at + 1) % all.length;
        all[next].focus();
        event.preventDefault();
    }
    event.stopPropagation();
});

// ---- Keys in the reading view ----------------------------------------------------

// The bytes a terminal sends for a key, for the keys the game can use.
const KEY_BYTES = {
    Enter: "\r", Escape: "\x1b", Backspace: "\x7f",
    ArrowUp: "\x1b[A", ArrowDown: "\x1b[B", ArrowRight: "\x1b[C", ArrowLeft: "\x1b[D",
};
function keyBytes(event) {
    if (event.metaKey || event.altKey) return null;
    if (event.ctrlKey) {
        const k = event.key.toLowerCase();
        return k.length === 1 && k >= "a" && k <= "z" ? String.fromCharCode(k.charCodeAt(0) - 96) : null;
    }
    if (event.key in KEY_BYTES) return KEY_BYTES[event.key];
    return [...event.key].length === 1 ? event.key : null;
}

// In the grid the terminal takes the keys. In the reading view Tab moves
// between the controls, Enter and Space press the one with focus, arrows
// move between those of a bar; every other key goes to the game, which
// passes a day with any key and answers y / n at a question.
document.addEventListener("keydown", (event) => {
    if (page.view !== "story" || !confirmBox.hidden || !recordBox.hidden || event.defaultPrevented) return;
    const target = event.target instanceof Element ? event.target : null;
    if (event.key === "Tab" || target?.closest("#share-text")) return;
    const button = target?.closest("button");
    if (button && (event.key === "Enter" || event.key === " ")) return;  // the button's own
    if (event.key.startsWith("Arrow")) {
        if (target?.closest("#controls")) {
            if (controls.arrow(button, event.key)) event.preventDefault();
            return;
        }
        if (target === storyElement && (event.key === "ArrowUp" || event.key === "ArrowDown")) return;  // reading back
    }
    const bytes = keyBytes(event);
    if (bytes === null) return;
    event.preventDefault();
    story.toEnd();
    played();
    game.sendInput(bytes);
});

// ---- Taps -------------------------------------------------------------------------

// The cell under a point of the page; (-1, -1) beside the grid.
function cellAt(x, y) {
    const box = gridBox();
    const column = Math.floor((x - box.left) / (box.width / COLUMNS));
    const row = Math.floor((y - box.top) / (box.height / ROWS));
    return column >= 0 && column < COLUMNS && row >= 0 && row < ROWS ? [column, row] : [-1, -1];
}

// The zones the game waits for a click on, from the wait's view.
function zonesOf(view) {
    if (view === null) return [];
    if (view.kind === "question") return [view.yes, view.no];
    if (view.kind === "allocation") return [...view.subjects.flatMap((s) => [s.minus, s.plus]), view.start];
    return [];
}

// Where a tap at (x, y) lands in the grid: on the nearest of the game's
// zones within reach at a click wait (a finger is wider than a cell), else
// on the cell under it.
function tapTarget(x, y) {
    const zones = zonesOf(page.waitView);
    const box = gridBox();
    const w = box.width / COLUMNS, h = box.height / ROWS;
    let best = null, nearest = ZONE_REACH;
    for (const zone of zones) {
        const left = box.left + zone.first * w, right = box.left + (zone.last + 1) * w;
        const top = box.top + zone.row * h, bottom = top + h;
        const dx = Math.max(left - x, 0, x - right);
        const dy = Math.max(top - y, 0, y - bottom);
        const d = Math.hypot(dx, dy);
        if (d <= nearest) {
            best = zone;
            nearest = d;
        }
    }
    return best !== null ? zoneTarget(best) : cellAt(x, y);
}

// In the grid, one finger down and up again near where it went down is a
// tap on the cell it went down on; the game makes of it a key or a click.
// Everything else a finger does (slides, a second finger) is nothing, and
// the grid never scrolls or zooms. In the reading view the page is a page:
// it scrolls and zooms, and a tap on the story is 下一天.
let finger = null;  // { id, x, y } of a touch that may become a tap
// What a finger uses as on any page, never a tap on the grid: buttons,
// links, the text to share, the dialogs (not the terminal's own input
// field, which sits under the cursor).
const PAGE_OWN = "button, a, #share-text, #confirm, #record";

function fingerOf(event) {
    if (finger === null) return null;
    for (const t of event.changedTouches) if (t.identifier === finger.id) return t;
    return null;
}

function touched() {
    if (touch) return;
    touch = true;
    showControls();
    tellWhatToDo();
    fitSoon();
}

document.addEventListener("touchstart", (event) => {
    touched();
    if (page.view !== "grid" || grid === null || event.target.closest(PAGE_OWN)) return;  // buttons are tapped as buttons
    event.preventDefault();  // no mouse events made of it, no zoom
    if (event.touches.length > 1) {
        finger = null;
        return;
    }
    const t = event.changedTouches[0];
    finger = { id: t.identifier, x: t.clientX, y: t.clientY };
}, { passive: false });

document.addEventListener("touchmove", (event) => {
    if (page.view !== "grid") return;
    const t = fingerOf(event);
    if (t !== null && Math.hypot(t.clientX - finger.x, t.clientY - finger.y) > TAP_SLOP) finger = null;
    if (!event.target.closest(PAGE_OWN)) event.preventDefault();
}, { passive: false });

document.addEventListener("touchend", (event) => {
    if (page.view !== "grid") return;
    const t = fingerOf(event);
    if (t === null) return;
    event.preventDefault();
    if (Math.hypot(t.clientX - finger.x, t.clientY - finger.y) <= TAP_SLOP) {
        // One made while a day is still drawn passes no day: the game
        // takes taps as keys only at its key wait.
        story.toEnd();
        played();
        if (game.sendTap) game.sendTap(...tapTarget(finger.x, finger.y));
    }
    finger = null;
    // Some browsers focus nothing before the player's first touch.
    if (terminal !== null && document.activeElement !== terminal.textarea) terminal.focus();
}, { passive: false });

document.addEventListener("touchcancel", () => { finger = null; });

// A tap (or a click) on the story goes on to the next day, as 下一天 does;
// one that selects text, or comes while the day is drawn, does not.
storyElement.addEventListener("click", () => {
    if (String(getSelection() ?? "") !== "") return;
    controls.pressKey();
});

// Keys go to the terminal even after a click beside it.
document.addEventListener("mouseup", (event) => {
    if (page.view === "grid" && terminal !== null && !event.target.closest(PAGE_OWN)) terminal.focus();
});

// ---- Play with no network ----------------------------------------------------------

// Offline play is a bonus: without a service worker (plain http on another
// host, an old browser) the page works as before. The worker is registered
// once the game waits for the player, taking nothing from the first
// screen's downloads, and asked to keep the files.
function keepForOffline() {
    if (!("serviceWorker" in navigator)) return;
    page.offline = "keeping";
    navigator.serviceWorker.addEventListener("message", (event) => {
        if (event.data === "kept") page.offline = "ready";
    });
    navigator.serviceWorker.register("sw.js").then(() => navigator.serviceWorker.ready)
        .then((registration) => registration.active.postMessage("keep"))
        .catch(() => {});
}

// A new build's worker has replaced the one this page came from: before
// the player has done anything the page is opened again as the new build;
// after, the new build waits for the next visit.
if ("serviceWorker" in navigator && navigator.serviceWorker.controller !== null) {
    navigator.serviceWorker.addEventListener("controllerchange", () => {
        if (!inputSeen) location.reload();
    });
}

// ---- Start ------------------------------------------------------------------------

setStoryFont(storyFont);
setView(firstView(), { save: false });
window.addEventListener("resize", fitSoon);
window.addEventListener("orientationchange", fitSoon);
if (window.visualViewport) window.visualViewport.addEventListener("resize", fitSoon);
// The CJK font may come after the first fit and measure differently.
if (document.fonts) document.fonts.ready.then(fitSoon);

holdTheKeptGame().then((keeps) => {
    if (!keeps) {
        page.unkept = true;
        tell("另一个标签页里的一局正在保存，这一局不保存", false);
    }
    game.arguments = [...(seed !== null ? ["--seed", seed] : daily ? ["--daily"] :
                          keeps && keptGame() ? ["--continue"] : []),
                      ...(keeps ? [] : ["--no-save"])];
    return createGame(game);
}).then(
    () => {
        if (status.textContent === "正在载入……") status.textContent = "";
    },
    (error) => {
        status.textContent = `无法载入游戏（${error}）。请用 http 服务器打开这个页面。`;
    });
