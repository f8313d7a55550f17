// The page: an 80x30 xterm.js terminal with the game in WebAssembly behind it.
//
// ?seed=N plays the game `qingqiong --seed N` plays. Everything loads from
// this page's own folder.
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

const status = document.getElementById("status");
const again = document.getElementById("again");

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
// The game reads keys, never typed text: a read-only input field still
// gets every key, without the blinking caret whose repaints would be the
// only work of a page waiting for the player.
terminal.textarea.readOnly = true;
terminal.focus();
// Keys go to the terminal even after a click beside it.
document.addEventListener("mouseup", () => terminal.focus());

// For tests and the curious: the terminal, and how often the game has
// waited for the player.
const page = { terminal, waitsForPlayer: 0, over: null };
window.qingqiong = page;

const seed = new URLSearchParams(location.search).get("seed");
const game = {
    arguments: seed === null ? [] : ["--seed", seed],
    write: (text) => terminal.write(text),
    print: (text) => console.log(text),
    printErr: (text) => console.error(text),
    onWaitForPlayer: () => { page.waitsForPlayer += 1; },
    onGameOver: (code, message) => {
        page.over = { code, message };
        if (message) terminal.write(`\x1b[0;91m${message.replaceAll("\n", "\r\n")}\x1b[0m`);
        status.textContent = code === 0 && !message ? "游戏结束。" : "";
        again.hidden = false;
    },
};
// Keys as typed and the mouse reports xterm.js makes of clicks.
terminal.onData((data) => game.sendInput(data));

createGame(game).then(
    () => { status.textContent = ""; },
    (error) => {
        status.textContent = `无法载入游戏（${error}）。请用 http 服务器打开这个页面。`;
    });
