// The page: an 80x30 xterm.js terminal with the game in WebAssembly behind it.
//
// ?seed=N plays the game `qingqiong --seed N` plays. Everything loads from
// this page's own folder, and after one visit from the service worker's
// cache when there is no network. The game in progress is kept in
// localStorage at each wait for the player; a page opened without ?seed
// continues it where it stopped (`qingqiong --continue`), and 重新开始
// drops it for a new game.
import { Terminal } from "./vendor/xterm.mjs";
import createGame from "./game.mjs";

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

// Room for the status line, the hint and the button, below the grid or
// beside it (CSS px).
const ASIDE_BELOW = 120;
const ASIDE_BESIDE = 150;
// How far a finger may slide and still tap (CSS px): a finger is no mouse.
const TAP_SLOP = 12;

const main = document.querySelector("main");
const aside = document.getElementById("aside");
const status = document.getElementById("status");
const again = document.getElementById("again");
const restart = document.getElementById("restart");

const terminal = new Terminal({
    cols: COLUMNS,
    rows: ROWS,
    scrollback: 0,
    theme: THEME,
    fontFamily: '"Noto Sans Mono CJK SC", "WenQuanYi Zen Hei Mono", "Sarasa Mono SC", ' +
                '"NSimSun", "SimSun", "WenQuanYi Zen Hei", monospace',
    fontSize: 16,
    cursorBlink: false,
    allowProposedApi: true,  // the width rule
});
terminal.unicode.register(GAME_WIDTHS);
terminal.unicode.activeVersion = GAME_WIDTHS.version;
terminal.open(document.getElementById("terminal"));
const grid = terminal.element.querySelector(".xterm-screen");
// The game reads keys, never typed text: a read-only input field still
// gets every key, without the blinking caret whose repaints would be the
// only work of a page waiting for the player, and (with inputmode none)
// brings up no on-screen keyboard on a phone; a tablet's keyboard types
// into it once a tap has focused it.
terminal.textarea.readOnly = true;
terminal.textarea.setAttribute("inputmode", "none");
terminal.focus();
// Keys go to the terminal even after a click beside it.
document.addEventListener("mouseup", () => terminal.focus());

// ---- The grid fits the window ---------------------------------------------------

function gridBox() {
    return grid.getBoundingClientRect();
}

function setFontSize(size) {
    terminal.options.fontSize = size;
    return gridBox();
}

// The largest font with which all 80x30 cells are seen, the status line and
// the button below the grid (portrait, narrow windows) or beside it (wide
// ones). The cells keep the font's own proportions.
function fit() {
    const width = document.documentElement.clientWidth;
    const height = window.innerHeight;
    const reference = 20;
    const at = setFontSize(reference);
    if (at.width === 0 || at.height === 0) return;  // not laid out: nothing to measure
    const perPx = { w: at.width / reference, h: at.height / reference };
    const below = Math.min(width / perPx.w, (height - ASIDE_BELOW) / perPx.h);
    const beside = Math.min((width - ASIDE_BESIDE) / perPx.w, height / perPx.h);
    const layout = beside > below ? "beside" : "below";
    main.className = layout;
    aside.style.width = layout === "beside" ? `${ASIDE_BESIDE}px` : "100%";
    aside.style.height = layout === "beside" ? "auto" : `${ASIDE_BELOW}px`;
    const room = layout === "beside"
        ? { w: width - ASIDE_BESIDE, h: height } : { w: width, h: height - ASIDE_BELOW };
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
}

let fitPending = false;
function fitSoon() {
    if (fitPending) return;
    fitPending = true;
    requestAnimationFrame(() => {
        fitPending = false;
        fit();
    });
}
fit();
window.addEventListener("resize", fitSoon);
window.addEventListener("orientationchange", fitSoon);
if (window.visualViewport) window.visualViewport.addEventListener("resize", fitSoon);
// The CJK font may come after the first fit and measure differently.
if (document.fonts) document.fonts.ready.then(fitSoon);

// ---- The game -------------------------------------------------------------------

// For tests and the curious: the terminal, how often the game has waited
// for the player and what for while it waits ("key", "click"), whether it
// is over, and whether it is a kept game continued.
const page = { terminal, waitsForPlayer: 0, waiting: null, over: null, continued: false };
window.qingqiong = page;

let touched = matchMedia("(pointer: coarse)").matches;  // a finger plays here

// Where the unfinished game is kept. A ?seed=N link always starts that
// seed afresh: a kept game stays until the new game's first save (once
// its allocation is made) replaces it.
const JOURNAL_KEY = "qingqiong.journal";
function keptGame() {
    try {
        return localStorage.getItem(JOURNAL_KEY) !== null;
    } catch (e) {
        return false;  // storage disabled: nothing kept, nothing to continue
    }
}
const seed = new URLSearchParams(location.search).get("seed");
// A line for the player (a kept game that could not be continued, a
// failed save), shown while the game plays on.
let notice = "";
function tell(text) {
    notice = text;
    if (page.over === null) status.textContent = text;
}
const game = {
    arguments: seed !== null ? ["--seed", seed] : keptGame() ? ["--continue"] : [],
    journalKey: JOURNAL_KEY,
    write: (text) => terminal.write(text),
    print: (text) => console.log(text),
    printErr: (text) => console.error(text),
    onWaitForPlayer: (what) => {
        page.waitsForPlayer += 1;
        page.waiting = what;
        if (what === "key" && touched && !notice) status.textContent = "轻触屏幕继续";
    },
    onWait: (what) => {
        if (what !== null) return;
        page.waiting = null;
        if (page.over === null) status.textContent = notice;
    },
    onContinued: () => {
        page.continued = true;
        tell("接着上次的一局");
        restart.hidden = false;
    },
    onNotice: tell,
    onGameOver: (code, message) => {
        page.over = { code, message };
        if (message) terminal.write(`\x1b[0;91m${message.replaceAll("\n", "\r\n")}\x1b[0m`);
        terminal.write("\x1b[?25l");  // no cursor block on the last screen
        status.textContent = code === 0 && !message ? "游戏结束。" : "";
        restart.hidden = true;
        again.hidden = false;
    },
};
// Keys as typed and the mouse reports xterm.js makes of clicks.
terminal.onData((data) => game.sendInput(data));
again.addEventListener("click", () => location.assign("./"));
// The kept game is dropped, and this one (which may still be drawing a
// day) keeps itself no more, so that the new page finds nothing to continue.
restart.addEventListener("click", () => {
    game.dropJournal();
    location.assign("./");
});

// ---- Taps -------------------------------------------------------------------------

// The cell under a point of the page; (-1, -1) beside the grid.
function cellAt(x, y) {
    const box = gridBox();
    const column = Math.floor((x - box.left) / (box.width / COLUMNS));
    const row = Math.floor((y - box.top) / (box.height / ROWS));
    return column >= 0 && column < COLUMNS && row >= 0 && row < ROWS ? [column, row] : [-1, -1];
}

// One finger down and up again near where it went down is a tap on the
// cell it went down on; the game makes of it a key or a click. Everything
// else a finger does (slides, a second finger) is nothing, and the page
// never scrolls or zooms.
let finger = null;  // { id, x, y } of a touch that may become a tap

function fingerOf(event) {
    if (finger === null) return null;
    for (const t of event.changedTouches) if (t.identifier === finger.id) return t;
    return null;
}

document.addEventListener("touchstart", (event) => {
    if (event.target.closest("button")) return;  // 再来一局 and 重新开始 are tapped as buttons
    event.preventDefault();  // no mouse events made of it, no zoom
    touched = true;
    if (event.touches.length > 1) {
        finger = null;
        return;
    }
    const t = event.changedTouches[0];
    finger = { id: t.identifier, x: t.clientX, y: t.clientY };
}, { passive: false });

document.addEventListener("touchmove", (event) => {
    const t = fingerOf(event);
    if (t !== null && Math.hypot(t.clientX - finger.x, t.clientY - finger.y) > TAP_SLOP) finger = null;
    if (!event.target.closest("button")) event.preventDefault();
}, { passive: false });

document.addEventListener("touchend", (event) => {
    const t = fingerOf(event);
    if (t === null) return;
    event.preventDefault();
    if (Math.hypot(t.clientX - finger.x, t.clientY - finger.y) <= TAP_SLOP && game.sendTap)
        game.sendTap(...cellAt(finger.x, finger.y));
    finger = null;
    // Some browsers focus nothing before the player's first touch.
    if (document.activeElement !== terminal.textarea) terminal.focus();
}, { passive: false });

document.addEventListener("touchcancel", () => { finger = null; });

// ---- Start ------------------------------------------------------------------------

createGame(game).then(
    () => {
        if (status.textContent === "正在载入……") status.textContent = "";
        // Offline play is a bonus: without a service worker (plain http on
        // another host, an old browser) the page works as before.
        if ("serviceWorker" in navigator) navigator.serviceWorker.register("sw.js").catch(() => {});
    },
    (error) => {
        status.textContent = `无法载入游戏（${error}）。请用 http 服务器打开这个页面。`;
    });
