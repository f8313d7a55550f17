// Controls a thumb can hit, for what the game waits for: − and + for each
// subject with its value, the points left and 开始！ on the allocation
// screen; 下一天 between days; 是 and 否 at a question; 再来一局 at the end.
// What each wait is and where its zones are comes from the game's console
// layer (the wait's view); a press sends the game's own input, a tap on the
// cell of the zone, so the game alone decides what it does.
//
// Between two waits the controls stay, inert, so that nothing jumps; only
// the allocation's take presses meanwhile (the game takes each quick tap at
// its next click wait, as on the grid).

// The cell a press on a zone ({row, first, last}) lands on.
export function zoneTarget(zone) {
    return [Math.floor((zone.first + zone.last) / 2), zone.row];
}

export class Controls {
    // `send(x, y)`: a tap on cell (x, y) for the game; (-1, -1) is a tap
    // beside the grid, which is a key at a key wait.
    constructor(send) {
        this.send = send;
        this.bars = {
            allocation: document.getElementById("allocation"),
            key: document.getElementById("day"),
            question: document.getElementById("question"),
            ending: document.getElementById("ending"),
        };
        this.subjects = document.getElementById("subjects");
        this.left = document.getElementById("left");
        this.start = document.getElementById("start");
        this.next = document.getElementById("next");
        this.yes = document.getElementById("yes");
        this.no = document.getElementById("no");
        this.again = document.getElementById("again");
        this.kind = null;  // the bar shown
        this.view = null;  // the wait it was shown for
        this.live = false;  // the game waits for it now
        this.rows = [];  // { level, minus, plus } of each subject
        this.onPress = null;  // told of every press that reached the game
        // Whether the keyboard follows the bars (a player with a keyboard;
        // a finger needs no focus, and would see its ring).
        this.keyboard = () => true;

        this.start.addEventListener("click", () => this.press("allocation", this.view?.start));
        this.next.addEventListener("click", () => this.pressKey());
        this.yes.addEventListener("click", () => this.press("question", this.view?.yes));
        this.no.addEventListener("click", () => this.press("question", this.view?.no));
    }

    // The game waits for `view` (null: for nothing, while it draws).
    wait(view) {
        if (view === null) {
            this.live = false;
            this.mark();
            return;
        }
        const kind = view.kind in this.bars ? view.kind : null;
        this.view = view;
        this.live = kind !== null;
        if (kind === "allocation") this.showAllocation(view);
        this.showBar(kind);
        this.mark();
    }

    // The game is over: 再来一局 only.
    over() {
        this.live = false;
        this.view = null;
        this.again.hidden = false;
        this.showBar("ending");
    }

    showBar(kind) {
        if (this.kind === kind) return;
        const focused = document.activeElement;
        const hadFocus = this.kind !== null && this.bars[this.kind].contains(focused);
        for (const [name, bar] of Object.entries(this.bars)) bar.hidden = name !== kind;
        this.kind = kind;
        // The keyboard goes on from the new bar, if it was on the old one or
        // nowhere; never onto an answer, which Enter would give unasked.
        if (kind !== null && this.keyboard() && (hadFocus || focused === document.body || focused === null))
            this.entry()?.focus();
    }

    // Where the keyboard starts on the bar shown.
    entry() {
        switch (this.kind) {
            case "allocation": return this.rows[0]?.plus;
            case "key": return this.next;
            case "question": return this.bars.question;
            case "ending": return this.again;
            default: return null;
        }
    }

    // Inert between waits: seen, but pressing does nothing.
    mark() {
        const inert = !this.live && this.kind !== "allocation" && this.kind !== "ending";
        for (const b of [this.next, this.yes, this.no]) b.setAttribute("aria-disabled", String(inert));
    }

    showAllocation(view) {
        if (this.rows.length !== view.subjects.length) this.buildSubjects(view.subjects);
        view.subjects.forEach((s, i) => {
            this.rows[i].level.textContent = String(s.level);
        });
        this.left.textContent = view.left >= 0 ? `还剩 ${view.left} 点` : `多用了 ${-view.left} 点`;
        this.left.classList.toggle("over", view.left < 0);
    }

    buildSubjects(subjects) {
        this.subjects.replaceChildren();
        this.rows = subjects.map((s, i) => {
            const group = document.createElement("div");
            group.className = "subject";
            group.setAttribute("role", "group");
            group.setAttribute("aria-label", s.name);
            const name = document.createElement("span");
            name.className = s.color >= 0 ? `name c${s.color}` : "name";
            name.textContent = s.name;
            const button = (sign, label, zone) => {
                const b = document.createElement("button");
                b.type = "button";
                b.className = zone;
                b.textContent = sign;
                b.setAttribute("aria-label", `${s.name} ${label}`);
                b.addEventListener("click", () => this.press("allocation", this.view?.subjects?.[i]?.[zone]));
                return b;
            };
            const minus = button("−", "减一点", "minus");
            const plus = button("+", "加一点", "plus");
            const level = document.createElement("span");
            level.className = "level";
            level.setAttribute("aria-label", `${s.name} 点数`);
            level.setAttribute("role", "text");
            group.append(name, minus, level, plus);
            this.subjects.append(group);
            return { level, minus, plus };
        });
    }

    // A press on a zone of the bar shown; nothing unless that bar is the
    // game's (the allocation's also between its redraws).
    press(kind, zone) {
        if (this.kind !== kind || zone === undefined || zone === null) return;
        if (!this.live && kind !== "allocation") return;
        this.send(...zoneTarget(zone));
        if (this.onPress) this.onPress(kind);
    }

    // 下一天: only while the game waits for a key, so that a second quick
    // press, made while the next day is still drawn, passes no day unread.
    pressKey() {
        if (this.kind !== "key" || !this.live) return false;
        this.live = false;
        this.mark();
        this.send(-1, -1);
        if (this.onPress) this.onPress("key");
        return true;
    }

    // Arrow keys move between the bar's controls, as on a grid of buttons.
    arrow(from, key) {
        const buttons = [...this.bars[this.kind]?.querySelectorAll("button:not([hidden])") ?? []];
        if (buttons.length === 0) return false;
        const at = buttons.indexOf(from);
        if (at < 0) {
            buttons[0].focus();
            return true;
        }
        const box = from.getBoundingClientRect();
        const centre = (b) => {
            const r = b.getBoundingClientRect();
            return [(r.left + r.right) / 2, (r.top + r.bottom) / 2];
        };
        const [cx, cy] = centre(from);
        const dir = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] }[key];
        let best = null, bestCost = Infinity;
        for (const b of buttons) {
            if (b === from) continue;
            const [x, y] = centre(b);
            const along = (x - cx) * dir[0] + (y - cy) * dir[1];
            if (along < Math.min(box.width, box.height) / 4) continue;
            const across = Math.abs((x - cx) * dir[1] + (y - cy) * dir[0]);
            const cost = along + 2 * across;
            if (cost < bestCost) {
                best = b;
                bestCost = cost;
            }
        }
        if (best !== null) best.focus();
        return true;
    }
}
