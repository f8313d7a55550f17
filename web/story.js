// The reading view's story: the game's text as the game writes it, a line
// of the page for each row the game has drawn (rows that scrolled off the
// console's top stay, to be read back), each run in its colour, wrapped at
// the screen's width. It is drawn only from what the game sends (web
// console's rows of its screen model); nothing here knows a text of the game.
//
// Rows arrive as the game lays them out and are shown together before each
// pause and wait, so a row redrawn in place (the allocation screen) changes
// once, and a row shown before is left alone: the live region hears each
// new line once.

// How near the end (CSS px) still counts as reading the newest text.
const NEAR_END = 48;

export class Story {
    constructor(element, newest) {
        this.element = element;
        this.newest = newest;  // the button back to the newest text, shown when scrolled away
        this.lines = [];  // { div, key } by line
        this.pending = new Map();  // line -> runs, not yet shown
        this.follow = true;  // keep the newest text in view
        element.addEventListener("scroll", () => {
            this.follow = this.nearEnd();
            if (this.follow) this.newest.hidden = true;
        }, { passive: true });
        newest.addEventListener("click", () => this.toEnd());
    }

    // For the game: line `line` now holds `runs` ([{text, color}]).
    row(line, runs) {
        this.pending.set(line, runs);
    }

    // For the game: everything sent is to be seen now.
    show() {
        if (this.pending.size === 0) return;
        const lines = [...this.pending.keys()].sort((a, b) => a - b);
        let changed = false;
        for (const line of lines) changed = this.put(line, this.pending.get(line)) || changed;
        this.pending.clear();
        if (!changed) return;
        if (this.follow) this.toEnd();
        else this.newest.hidden = false;
    }

    // A line of the page's own (a refused command line), after the game's.
    note(text, className) {
        const div = this.lineAt(this.lines.length);
        div.className = `line ${className}`;
        div.textContent = text;
        this.lines[this.lines.length - 1].key = null;
        if (this.follow) this.toEnd();
    }

    put(line, runs) {
        const key = runs.map((r) => `${r.color}:${r.text}`).join("\u0000");
        const div = this.lineAt(line);
        if (this.lines[line].key === key) return false;
        this.lines[line].key = key;
        // The spaces that indent a line are drawn narrower: the game centres
        // its title and allocation screen in 80 columns, which a phone's
        // column does not have. The text stays the game's, space for space.
        let lead = 0;
        const rest = [];
        for (const r of runs) {
            const text = rest.length === 0 ? r.text.replace(/^ +/, (spaces) => {
                lead += spaces.length;
                return "";
            }) : r.text;
            if (text !== "") rest.push({ text, color: r.color });
        }
        const nodes = rest.map((r) => {
            if (r.color < 0) return document.createTextNode(r.text);
            const span = document.createElement("span");
            span.className = `c${r.color}`;
            span.textContent = r.text;
            return span;
        });
        if (lead > 0) {
            const indent = document.createElement("span");
            indent.className = "indent";
            indent.textContent = " ".repeat(lead);
            nodes.unshift(indent);
        }
        div.replaceChildren(...nodes);
        return true;
    }

    lineAt(line) {
        while (this.lines.length <= line) {
            const div = document.createElement("div");
            div.className = "line";
            this.element.append(div);
            this.lines.push({ div, key: "" });
        }
        return this.lines[line].div;
    }

    nearEnd() {
        const e = this.element;
        return e.scrollHeight - e.scrollTop - e.clientHeight <= NEAR_END;
    }

    // Back to the newest text, and kept there.
    toEnd() {
        this.follow = true;
        this.newest.hidden = true;
        this.element.scrollTop = this.element.scrollHeight;
    }

    // The text of every line, for tests and the curious.
    text() {
        return this.lines.map((l) => l.div.textContent);
    }
}
