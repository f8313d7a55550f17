// The reading view's story against the native game's transcript of the
// same game: the same text, line for line, and every glyph in the game's
// colour.
//
// The transcript (--log) holds every pass of the allocation screen, each
// after the blanks that clear its rows, and day 1 after the blank that
// clears the error line's row: the story shows the screen as the game left
// it. So the story is the transcript's title and instructions, its last
// pass of the allocation screen, and from day 1 on its lines one for one;
// blanks at the end of a line show nothing and are not compared.

const ROW_BLANK = " ".repeat(75);  // what clearing a row writes
const SUBJECT_AND_START_ROWS = 5;

// The game's colours by the names the tests' console marks them with.
const COLORS = {
    white: 15, yellow: 14, violet: 13, orange: 12, indigo: 11, green: 10, blue: 9, silver: 8,
    milk: 7, gold: 6, purple: 5, red: 4, turquoise: 3, black: 0, default: -1,
};

const trimEnd = (line) => line.replace(/ +$/, "");

// The lines the story must hold, from the transcript's text.
export function expectedStory(log) {
    const lines = log.split("\n").map(trimEnd);
    while (lines.length > 0 && lines[lines.length - 1] === "") lines.pop();
    const day1 = lines.findIndex((l) => l.startsWith(ROW_BLANK + "Day   1:"));
    if (day1 < 2 + SUBJECT_AND_START_ROWS) throw new Error("the transcript has no day 1 after an allocation screen");
    const pass = lines.slice(day1 - SUBJECT_AND_START_ROWS, day1);
    const cleared = ROW_BLANK.repeat(SUBJECT_AND_START_ROWS);
    if (!pass[0].startsWith(cleared)) throw new Error("the last allocation pass does not start with its cleared rows");
    pass[0] = pass[0].slice(cleared.length);
    return [lines[0], lines[1], ...pass, lines[day1].slice(ROW_BLANK.length), ...lines.slice(day1 + 1)];
}

// Each glyph's colour, line by line, from day 1 on, out of the marked
// transcript ({green}...{default}, {pause 100}, {key}...).
function coloursFromDay1(marked) {
    let at = marked.indexOf("Day   1:");
    let colour = -1;
    for (const m of marked.slice(0, at).matchAll(/\{([a-z]+)\}/g)) if (m[1] in COLORS) colour = COLORS[m[1]];
    const lines = [[]];
    while (at < marked.length) {
        if (marked[at] === "{") {
            const end = marked.indexOf("}", at);
            const name = marked.slice(at + 1, end);
            if (name in COLORS) colour = COLORS[name];
            at = end + 1;
            continue;
        }
        const ch = String.fromCodePoint(marked.codePointAt(at));
        at += ch.length;
        if (ch === "\n") lines.push([]);
        else lines[lines.length - 1].push([ch, colour]);
    }
    return lines;
}

// null when the story (an array of lines, each [{text, color}]) is the
// game's; else what differs.
export function checkStory(story, log, marked) {
    const want = expectedStory(log);
    const got = Array.from(story, (runs) => trimEnd((runs ?? []).map((r) => r.text).join("")));
    while (got.length > 0 && got[got.length - 1] === "") got.pop();
    for (let i = 0; i < Math.max(want.length, got.length); ++i) {
        if (want[i] !== got[i])
            return `line ${i} of ${want.length}: the transcript has ${JSON.stringify(want[i])}, ` +
                   `the story ${JSON.stringify(got[i])}`;
    }
    if (marked === undefined) return null;
    const colours = coloursFromDay1(marked);
    const first = want.findIndex((l) => l.startsWith("Day   1:"));
    for (let i = first; i < want.length; ++i) {
        const glyphs = [];
        for (const r of story[i] ?? []) for (const ch of r.text) glyphs.push([ch, r.color]);
        const marks = colours[i - first] ?? [];
        for (let x = 0; x < glyphs.length; ++x) {
            const [ch, colour] = glyphs[x];
            if (ch === " ") continue;  // a blank shows no colour
            if (marks[x] === undefined || marks[x][0] !== ch || marks[x][1] !== colour)
                return `line ${i} ${JSON.stringify(want[i])}, glyph ${x} ${JSON.stringify(ch)}: ` +
                       `colour ${colour} in the story, ${JSON.stringify(marks[x])} in the game`;
        }
    }
    return null;
}
