// The page's half of the web console, run before the game starts.
//
// The page gives createGame() an object with:
//   arguments          the command line (["--seed", "7"])
//   write(text)        draws what the game writes (xterm control sequences)
//   onGameOver(code, message)
//                      the game is over (0), its input ended (1), or its
//                      command line was refused (2, with a message)
//   onWait(what, view) optional: the game now waits for "key", "click" or
//                      nothing (null); `view` says what for, as the page's
//                      controls need it: {kind: "key"}, {kind: "allocation",
//                      subjects: [{name, color, level, minus, plus}], start,
//                      left},
//                      {kind: "question", yes, no} or {kind: "click"}, each
//                      zone {row, first, last} (cells of the game's own
//                      click zones); null when it waits for nothing
//   storyRow(line, runs)
//                      optional: line `line` of the story (from 0, for the
//                      whole game) now holds runs [{text, color}], color a
//                      palette value (0..15) or -1 for the default colour
//   storyShow()        optional: show the story's lines sent so far (before
//                      each pause and wait)
//   onWaitForPlayer(what)
//                      optional: the game waits for a "key" or a "click"
//                      and has nothing left to read
//   storage            optional: where the unfinished game is kept, an
//                      object like localStorage (the default)
//   journalKey         optional: its key there (JOURNAL_KEY, which the
//                      module exports beside createGame)
//   onContinued()      optional: the game is the unfinished one, continued
//   onNotice(text)     optional: a line for the player beside the game (a
//                      kept game that could not be continued, a failed save)
//   recordKey          optional: the key the finished games are recorded
//                      under in `storage` (default "qingqiong.record")
//   onRecorded(line, shareText, failure)
//                      optional: the game reached its ending: its line in
//                      the record ("qingqiong-record 1 when=… seed=…"), the
//                      text to share (the page adds a link), and null if it
//                      was recorded, else "full" or "unusable" (the storage)
// and calls sendInput(text) with every key and mouse report the terminal
// gives, sendTap(x, y) when a finger taps cell (x, y) (-1, -1: beside the
// grid), endInput() when no more will come, and dropJournal() before it
// starts a new game in place of this one: the kept game is dropped and
// this one is kept no more. readRecord() is the record's text (null: none
// yet; undefined: the storage cannot be read), for the page's 战绩.
//
// The game takes the queued input when it reads; a wait that finds none
// sleeps on a promise that the next input (or its time limit) resolves:
// nothing runs while the game waits for the player.
Module.qqInput = [];   // Uint8Array chunks and taps ({x, y}) not yet read
Module.qqWake = null;  // resolves the game's pending wait, if any
Module.qqEnded = false;
Module.waitingFor = null;  // "key", "click" or null

Module.sendInput = function(text) {
    if (Module.qqEnded || text.length === 0) return;
    Module.qqInput.push(typeof text === 'string' ? new TextEncoder().encode(text) : text);
    if (Module.qqWake) Module.qqWake();
};

Module.sendTap = function(x, y) {
    if (Module.qqEnded) return;
    const onGrid =
        Number.isInteger(x) && Number.isInteger(y) && x >= 0 && x < 80 && y >= 0 && y < 30;
    Module.qqInput.push(onGrid ? {x, y} : {x: -1, y: -1});
    if (Module.qqWake) Module.qqWake();
};

Module.endInput = function() {
    Module.qqEnded = true;
    if (Module.qqWake) Module.qqWake();
};

Module.qqWaitInput = function(timeoutMs) {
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
            Module.onWaitForPlayer(Module.waitingFor);
        }
    });
};

// Bytes up to the next tap, which the game takes on its own.
Module.qqTakeInput = function(into, capacity) {
    let n = 0;
    while (Module.qqInput.length > 0 && n < capacity && Module.qqInput[0] instanceof Uint8Array) {
        const chunk = Module.qqInput[0];
        const k = Math.min(capacity - n, chunk.length);
        HEAPU8.set(chunk.subarray(0, k), into + n);
        n += k;
        if (k === chunk.length)
            Module.qqInput.shift();
        else
            Module.qqInput[0] = chunk.subarray(k);
    }
    return n === 0 && Module.qqEnded && Module.qqInput.length === 0 ? -1 : n;
};

Module.qqTakeTap = function(into) {
    const next = Module.qqInput[0];
    if (next === undefined || next instanceof Uint8Array) return 0;
    Module.qqInput.shift();
    HEAP32[into >> 2] = next.x;
    HEAP32[(into >> 2) + 1] = next.y;
    return 1;
};

Module.waitView = null;  // what the game waits for, as onWait is told

Module.qqWaiting = function(what, view) {
    Module.waitingFor = what === 1 ? 'key' : what === 2 ? 'click' : null;
    Module.waitView = Module.waitingFor === null ? null : JSON.parse(view);
    if (Module.onWait) Module.onWait(Module.waitingFor, Module.waitView);
};

// The model's default colour (0xFFFF) is -1 here.
Module.qqStoryRow = function(line, text, runs, count) {
    if (!Module.storyRow) return;
    const spans = [];
    let at = text;
    for (let i = 0; i < count; ++i) {
        const bytes = HEAP32[(runs >> 2) + 2 * i];
        const color = HEAP32[(runs >> 2) + 2 * i + 1];
        spans.push({text: UTF8ToString(at, bytes), color: color === 0xffff ? -1 : color});
        at += bytes;
    }
    Module.storyRow(line, spans);
};

Module.qqStoryShow = function() {
    if (Module.storyShow) Module.storyShow();
};

Module.qqWrite = function(text) {
    if (Module.write) Module.write(text);
};

Module.qqSetTitle = function(title) {
    if (typeof document !== 'undefined') document.title = title;
};

Module.qqGameOver = function(code, message) {
    if (Module.onGameOver) Module.onGameOver(code, message);
};

// ---- The unfinished game, kept in localStorage ----------------------------------
//
// A full or disabled storage throws; that is a failed save, never the
// game's end.
Module.qqKeepNoMore = false;

Module.qqStorage = function() {
    return Module.storage !== undefined ? Module.storage : globalThis.localStorage;
};

Module.qqJournalKey = function() {
    return Module.journalKey || JOURNAL_KEY;
};

// The text under `key`, null if there is none, undefined if storage cannot
// be read.
Module.qqRead = function(key) {
    try {
        const text = Module.qqStorage().getItem(key);
        return text === null ? null : String(text);
    } catch (e) {
        return undefined;
    }
};

// For the game: `text`'s length in UTF-8 bytes, written to `into` with a
// terminating zero if it fits in `capacity`; -1 for none (null), -2 if
// storage could not be read (undefined).
Module.qqTextInto = function(text, into, capacity) {
    if (text === null) return -1;
    if (text === undefined) return -2;
    const size = lengthBytesUTF8(text);
    if (size < capacity) stringToUTF8(text, into, capacity);
    return size;
};

// The kept text, as qqRead gives it.
Module.qqJournalRead = function() {
    return Module.qqRead(Module.qqJournalKey());
};
Module.qqJournalReadInto = function(into, capacity) {
    return Module.qqTextInto(Module.qqJournalRead(), into, capacity);
};

// What a storage's throw means: 1 it is full, 2 it cannot be used.
Module.qqStorageFailure = function(e) {
    return e &&
            (e.name === 'QuotaExceededError' || e.name === 'NS_ERROR_DOM_QUOTA_REACHED' ||
             e.code === 22) ?
        1 :
        2;
};

// 0 kept, 1 storage full, 2 storage unusable.
Module.qqJournalSave = function(text) {
    if (Module.qqKeepNoMore) return 0;
    try {
        Module.qqStorage().setItem(Module.qqJournalKey(), text);
        return 0;
    } catch (e) {
        return Module.qqStorageFailure(e);
    }
};

Module.qqJournalDrop = function() {
    try {
        Module.qqStorage().removeItem(Module.qqJournalKey());
    } catch (e) {
        // Nothing can be kept there either.
    }
};

// Moves the kept text to a key of its own beside it (KEY.TAG-N, the first
// N from 1 to `most` not taken): the key, or "" if it could not be moved.
Module.qqJournalPutAside = function(tag, most) {
    try {
        const storage = Module.qqStorage();
        const key = Module.qqJournalKey();
        const text = storage.getItem(key);
        if (text === null) return '';
        for (let n = 1; n <= most; ++n) {
            const aside = `${key}.${tag}-${n}`;
            if (storage.getItem(aside) !== null) continue;
            storage.setItem(aside, text);
            storage.removeItem(key);
            return aside;
        }
    } catch (e) {
        // Left where it is.
    }
    return '';
};

Module.dropJournal = function() {
    Module.qqKeepNoMore = true;
    Module.qqJournalDrop();
};

Module.qqContinued = function() {
    if (Module.onContinued) Module.onContinued();
};

Module.qqNotice = function(text) {
    if (Module.onNotice) Module.onNotice(text);
};

// ---- The record of finished games, in localStorage too ---------------------------

Module.qqRecordKey = function() {
    return Module.recordKey || 'qingqiong.record';
};

Module.readRecord = function() {
    return Module.qqRead(Module.qqRecordKey());
};
Module.qqRecordReadInto = function(into, capacity) {
    return Module.qqTextInto(Module.readRecord(), into, capacity);
};

// A line added to what is there now, read and written in this one call so
// that nothing of this tab's comes between: 0 written, 1 storage full, 2
// storage unusable.
Module.qqRecordAppend = function(line) {
    try {
        const storage = Module.qqStorage();
        const key = Module.qqRecordKey();
        // No ?? here: emscripten's minifier drops the parentheses it needs.
        const before = storage.getItem(key);
        storage.setItem(key, (before === null ? '' : before) + line);
        return 0;
    } catch (e) {
        return Module.qqStorageFailure(e);
    }
};

Module.qqRecordReplace = function(text) {
    try {
        Module.qqStorage().setItem(Module.qqRecordKey(), text);
        return 0;
    } catch (e) {
        return Module.qqStorageFailure(e);
    }
};

Module.qqRecorded = function(line, share, failure) {
    if (Module.onRecorded)
        Module.onRecorded(line, share, failure === 0 ? null : failure === 1 ? 'full' : 'unusable');
};
