// libFuzzer target for the input decoder. Whatever bytes a terminal, a
// paste or line noise can send are decoded in both text encodings, and the
// properties the game's reading loop relies on are checked, not only the
// absence of a crash: a broken one aborts with a message, and libFuzzer
// keeps the input.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/input.h"

using namespace console_IO;

namespace {

using Kind = InputEvent::Kind;

constexpr char kEsc = '\x1b';
// input.cpp gives up on a control sequence after this many bytes, so a
// flood of parameters can neither hold input back nor grow the buffer.
constexpr std::size_t kLongestSequence = 64;
// Numbers on the wire are clamped at 9999, so a 1-based cell is at most 9998.
constexpr int kLargestCell = 9998;

const char* encoding_name(Encoding enc) {
    return enc == Encoding::utf8 ? "utf8" : "gbk";
}

std::string hex(std::string_view bytes) {
    std::string s;
    char b[4];
    for (unsigned char c : bytes) {
        std::snprintf(b, sizeof b, "%02x ", c);
        s += b;
    }
    if (!s.empty()) s.pop_back();
    return s;
}

std::string describe(const InputEvent& e) {
    char s[160];
    std::snprintf(s, sizeof s, "{kind %d len %zu key %d fn %d ch U+%04X mouse %d/%d %d,%d}",
                  static_cast<int>(e.kind), e.length, static_cast<int>(e.key), e.function_key,
                  static_cast<unsigned>(e.ch), static_cast<int>(e.mouse.button),
                  static_cast<int>(e.mouse.action), e.mouse.x, e.mouse.y);
    return s;
}

[[noreturn]] void fail(const char* what, std::string_view bytes, Encoding enc,
                       const std::string& detail = {}) {
    std::fprintf(stderr, "\ninput decoder: %s\n  encoding %s, bytes [%s]\n  %s\n", what,
                 encoding_name(enc), hex(bytes).c_str(), detail.c_str());
    std::abort();
}

bool same(const InputEvent& a, const InputEvent& b) {
    return a.kind == b.kind && a.length == b.length && a.key == b.key &&
           a.function_key == b.function_key && a.ch == b.ch && a.mouse.button == b.mouse.button &&
           a.mouse.action == b.mouse.action && a.mouse.x == b.mouse.x && a.mouse.y == b.mouse.y;
}

std::string utf8(char32_t cp) {
    std::string s;
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        s += static_cast<char>(0xC0 | (cp >> 6));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        s += static_cast<char>(0xE0 | (cp >> 12));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (cp >> 18));
        s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return s;
}

// Wire number of an SGR report field, clamped as the decoder promises.
int wire_number(std::string_view digits) {
    int v = 0;
    for (char c : digits) v = std::min(v * 10 + (c - '0'), 9999);
    return v;
}

void check_text(std::string_view ev, const InputEvent& e, Encoding enc, std::string_view all) {
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(ev[i]); };
    if (b(0) < 0x80) {
        // ASCII and control codes are the byte itself, one at a time.
        if (e.length != 1 || e.ch != b(0))
            fail("ASCII byte is not its own key", all, enc, describe(e));
        return;
    }
    if (enc == Encoding::gbk) {
        if (e.length != 2 || e.ch != 0 || b(0) < 0x81 || b(0) > 0xFE || b(1) < 0x40 ||
            b(1) > 0xFE || b(1) == 0x7F)
            fail("GBK key is not one well-formed double-byte character", all, enc, describe(e));
        return;
    }
    char32_t ch = e.ch;
    if (e.length < 2 || e.length > 4 || ch < 0x80 || ch > 0x10FFFF ||
        (ch >= 0xD800 && ch <= 0xDFFF))
        fail("UTF-8 key has an impossible length or character", all, enc, describe(e));
    // Any character but the replacement must be exactly the bytes it came
    // from: an overlong form must never pass for another character.
    if (ch != 0xFFFD && utf8(ch) != ev)
        fail("UTF-8 key does not encode back to its bytes", all, enc, describe(e));
    if (ch == 0xFFFD && ev != "\xef\xbf\xbd") {
        // One key for a whole malformed form, but never for a character
        // that was fine, nor over bytes that do not continue it.
        unsigned char lead = b(0);
        std::size_t want = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        if (lead < 0xC2 || lead > 0xF4 || want != e.length)
            fail("replacement character from a malformed lead byte", all, enc, describe(e));
        char32_t cp = lead & (0x7F >> want);
        for (std::size_t i = 1; i < e.length; ++i) {
            if ((b(i) & 0xC0) != 0x80)
                fail("replacement character swallowed a non-continuation byte", all, enc,
                     describe(e));
            cp = (cp << 6) | (b(i) & 0x3F);
        }
        static const char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp >= kLeast[want] && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF))
            fail("a well-formed character became the replacement", all, enc, describe(e));
    }
}

void check_mouse(std::string_view ev, const InputEvent& e, Encoding enc, std::string_view all) {
    const MouseEvent& m = e.mouse;
    if (m.x < 0 || m.y < 0 || m.x > kLargestCell || m.y > kLargestCell)
        fail("mouse cell outside the promised range", all, enc, describe(e));
    // A report is always ESC [ M b x y or ESC [ < b ; x ; y M|m; any other
    // bytes giving a click would be a phantom press.
    if (ev.size() < 6 || ev[0] != kEsc || ev[1] != '[')
        fail("mouse event from bytes that are no report", all, enc, describe(e));
    if (ev[2] == 'M') {
        if (e.length != 6) fail("X10 report is not six bytes", all, enc, describe(e));
        int x = static_cast<unsigned char>(ev[4]) - 33;
        int y = static_cast<unsigned char>(ev[5]) - 33;
        if (m.x != x || m.y != y)
            fail("X10 report cell is not the wire cell", all, enc, describe(e));
        return;
    }
    char final = ev.back();
    if (ev[2] != '<' || (final != 'M' && final != 'm'))
        fail("mouse event from a non-mouse CSI", all, enc, describe(e));
    if (final == 'm' && m.action != MouseAction::release)
        fail("SGR 'm' report is not a release", all, enc, describe(e));
    std::string_view body = ev.substr(3, ev.size() - 4);
    std::size_t s1 = body.find(';');
    std::size_t s2 = body.find(';', s1 + 1);
    if (s1 == std::string_view::npos || s2 == std::string_view::npos)
        fail("SGR report without three fields", all, enc, describe(e));
    int x = wire_number(body.substr(s1 + 1, s2 - s1 - 1));
    int y = wire_number(body.substr(s2 + 1));
    if (m.x != x - 1 || m.y != y - 1)
        fail("SGR report cell is not the wire cell less one", all, enc, describe(e));
}

// What every resolved event at the start of `rest` must satisfy.
void check_event(std::string_view rest, const InputEvent& e, Encoding enc, std::string_view all) {
    if (e.kind == Kind::need_more) return;
    if (e.length < 1 || e.length > rest.size())
        fail("event does not consume within the input", all, enc, describe(e));
    if (e.length > kLongestSequence) fail("event longer than any sequence", all, enc, describe(e));
    std::string_view ev = rest.substr(0, e.length);
    bool text = e.kind == Kind::key && e.key == Key::text;
    if (!text && e.ch != 0) fail("character on a non-text event", all, enc, describe(e));

    // An ESC inside an event would eat the next key or sequence.
    if (ev.find(kEsc, 1) != std::string_view::npos)
        fail("an ESC is swallowed inside an event", all, enc, describe(e));

    switch (e.kind) {
        case Kind::need_more:
        case Kind::invalid:
            break;
        case Kind::mouse:
            check_mouse(ev, e, enc, all);
            break;
        case Kind::tap:
            fail("a tap from bytes: only the page makes taps", all, enc, describe(e));
        case Kind::key:
            switch (e.key) {
                case Key::text:
                    if (ev[0] == kEsc) fail("ESC decoded as text", all, enc, describe(e));
                    check_text(ev, e, enc, all);
                    break;
                case Key::escape:
                    if (ev != "\x1b") fail("Escape key from other bytes", all, enc, describe(e));
                    break;
                case Key::alt: {
                    // ESC and then exactly one character.
                    InputEvent inner = decode_input(ev.substr(1), true, enc);
                    if (ev[0] != kEsc || e.length < 2 || inner.kind != Kind::key ||
                        inner.key != Key::text || inner.length != e.length - 1)
                        fail("Alt key is not ESC plus one character", all, enc,
                             describe(e) + " inner " + describe(inner));
                    break;
                }
                case Key::function:
                    if (e.function_key < 1 || e.function_key > 12)
                        fail("function key number outside 1..12", all, enc, describe(e));
                    [[fallthrough]];
                default:
                    // Named keys come only from ESC [ or ESC O sequences.
                    if (e.length < 3 || ev[0] != kEsc || (ev[1] != '[' && ev[1] != 'O'))
                        fail("named key from bytes that are no sequence", all, enc, describe(e));
                    break;
            }
            break;
    }
}

// Bytes tried when looking for a continuation, the likeliest first: a
// continuation byte finishes UTF-8, GBK and X10 reports, a letter ends a
// CSI or SS3 and makes ESC an Alt key.
const std::vector<unsigned char>& candidates() {
    static const std::vector<unsigned char> order = [] {
        std::vector<unsigned char> v{0x80, 'A'};
        for (int c = 0; c < 256; ++c)
            if (c != 0x80 && c != 'A') v.push_back(static_cast<unsigned char>(c));
        return v;
    }();
    return order;
}

// True when some continuation of `held` (its first `n` bytes are what the
// decoder held back) ends in an event longer than those n bytes: only then
// was holding them back worth the wait. Depth-first, within a budget of
// decodes; a real continuation is found within a few.
bool can_grow(std::string& held, std::size_t n, int& budget, Encoding enc) {
    if (held.size() >= n + 8) return false;
    held.push_back('\0');
    bool found = false;
    for (unsigned char c : candidates()) {
        if (--budget < 0) break;
        held.back() = static_cast<char>(c);
        InputEvent e = decode_input(held, false, enc);
        if (e.kind == Kind::need_more ? can_grow(held, n, budget, enc) : e.length > n) {
            found = true;
            break;
        }
    }
    held.pop_back();
    return found;
}

bool can_grow(std::string_view held, Encoding enc) {
    std::string bytes(held);
    int budget = 4096;
    return can_grow(bytes, held.size(), budget, enc);
}

// Decodes `bytes` as input that has ended and as input that may go on,
// checks both, and returns them in that order.
std::pair<InputEvent, InputEvent> decode_both(std::string_view bytes, Encoding enc,
                                              std::string_view all) {
    const InputEvent complete = decode_input(bytes, true, enc);
    if (complete.kind == Kind::need_more)
        fail("need_more although the input is complete", bytes, enc, describe(complete));
    check_event(bytes, complete, enc, all);
    const InputEvent open = decode_input(bytes, false, enc);
    if (open.kind == Kind::need_more) {
        if (open.length != 0) fail("need_more consumes bytes", all, enc, describe(open));
    } else {
        check_event(bytes, open, enc, all);
        // Saying the input is complete only resolves what would wait.
        if (!same(open, complete))
            fail("complete changes an event that did not wait", all, enc,
                 describe(open) + " vs " + describe(complete));
    }
    return {complete, open};
}

// Decodes `all` with decode_input alone, as if it had all arrived at once
// and the input then ended; at every event start also checks each prefix
// as it would have arrived byte by byte.
void reference(std::string_view all, Encoding enc, std::vector<InputEvent>& events) {
    events.clear();
    std::string_view rest = all;
    while (!rest.empty()) {
        const InputEvent full = decode_both(rest, enc, all).first;

        for (std::size_t k = 1; k <= rest.size(); ++k) {
            std::string_view prefix = rest.substr(0, k);
            const InputEvent early = decode_both(prefix, enc, all).second;
            if (early.kind == Kind::need_more) {
                if (k >= kLongestSequence)
                    fail("held back beyond the longest sequence", prefix, enc);
                // Held back: the bytes that really followed made a longer
                // event, or some other continuation could.
                if (full.length <= k && !can_grow(prefix, enc))
                    fail("held back although no continuation can use the bytes", prefix, enc,
                         describe(full));
                continue;
            }
            // Once decided, more bytes must not change the event: this is
            // what lets the reading loop act on it before they arrive.
            if (!same(early, full))
                fail("event changes when more bytes follow", all, enc,
                     "prefix [" + hex(prefix) + "] gives " + describe(early) + ", whole gives " +
                         describe(full));
            break;
        }
        events.push_back(full);
        rest.remove_prefix(full.length);
    }
}

// wait_ms says how long next() keeps answering need_more; tried on a copy
// so that the run being compared is not disturbed.
void check_wait(const InputDecoder& d, std::int64_t now, Encoding enc, std::string_view all) {
    int w = d.wait_ms(now);
    if (d.empty()) {
        if (w != -1) fail("wait_ms is not -1 with nothing buffered", all, enc);
        return;
    }
    if (w <= 0 || w > kEscapeTimeoutMs)
        fail("wait_ms out of range while a sequence is held back", all, enc, std::to_string(w));
    InputDecoder copy = d;
    if (copy.next(now + w - 1).kind != Kind::need_more)
        fail("next resolves before wait_ms has passed", all, enc);
    if (copy.next(now + w).kind == Kind::need_more)
        fail("next still waits once wait_ms has passed", all, enc);
}

void drain(InputDecoder& d, std::int64_t now, std::vector<InputEvent>& out) {
    for (;;) {
        InputEvent e = d.next(now);
        if (e.kind == Kind::need_more) return;
        out.push_back(e);
    }
}

void expect_same_events(const std::vector<InputEvent>& got, const std::vector<InputEvent>& want,
                        const char* how, Encoding enc, std::string_view all) {
    std::size_t n = std::min(got.size(), want.size());
    for (std::size_t i = 0; i < n; ++i)
        if (!same(got[i], want[i]))
            fail(how, all, enc,
                 "event " + std::to_string(i) + ": " + describe(got[i]) + " vs " +
                     describe(want[i]));
    if (got.size() != want.size())
        fail(how, all, enc,
             std::to_string(got.size()) + " events vs " + std::to_string(want.size()));
}

// Small generator for chunk sizes and gaps, seeded from the input so a
// saved input replays the same run.
struct Lcg {
    std::uint64_t s;
    unsigned below(unsigned n) {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<unsigned>((s >> 33) % n);
    }
};

void run(std::string_view all, Encoding enc) {
    // Kept from one input to the next: under ASan a fresh allocation for
    // every event list costs more than the decoding.
    static std::vector<InputEvent> want, got;
    reference(all, enc, want);
    std::size_t total = 0;
    for (const InputEvent& e : want) total += e.length;
    if (total != all.size()) fail("events do not add up to the input", all, enc);

    {  // All at once, then the input ends.
        InputDecoder d(enc);
        got.clear();
        d.feed(all, 1000);
        drain(d, 1000, got);
        check_wait(d, 1000, enc, all);
        d.finish();
        drain(d, 1000, got);
        if (!d.empty()) fail("bytes left after the input ended", all, enc);
        expect_same_events(got, want, "whole input differs from decode_input", enc, all);
    }
    {  // One byte at a time, 1 ms apart; the last sequence ends by timeout.
        InputDecoder d(enc);
        got.clear();
        std::int64_t now = 1000;
        for (char c : all) {
            d.feed(std::string_view(&c, 1), now);
            drain(d, now, got);
            check_wait(d, now, enc, all);
            ++now;
        }
        drain(d, now + kEscapeTimeoutMs, got);
        if (!d.empty()) fail("bytes left after the timeout", all, enc);
        expect_same_events(got, want, "byte-by-byte input differs from whole", enc, all);
    }
    {  // Chunks of random size and gaps just short of the timeout. Every
       // eighth input comes after 4 KiB of complete sequences in the same
       // chunk, so that the buffer compacts itself while a later sequence
       // is held back.
        std::uint64_t seed = 1469598103934665603ULL;
        for (unsigned char c : all) seed = (seed ^ c) * 1099511628211ULL;
        Lcg rng{seed};
        static const std::string filler = "\x1b[" + std::string(61, '0') + "~";  // Key::other
        static const std::size_t kFillers = 4096 / filler.size() + 1;
        static const std::string padding = [] {
            std::string s;
            for (std::size_t i = 0; i < kFillers; ++i) s += filler;
            return s;
        }();
        const std::size_t fillers = seed % 8 == 0 ? kFillers : 0;
        InputDecoder d(enc);
        got.clear();
        std::int64_t now = 1000;
        for (std::size_t at = 0; at < all.size();) {
            std::size_t size = 1 + rng.below(16);
            if (size > all.size() - at) size = all.size() - at;
            now += rng.below(kEscapeTimeoutMs);
            if (at == 0 && fillers)
                d.feed(padding + std::string(all.substr(0, size)), now);
            else
                d.feed(all.substr(at, size), now);
            drain(d, now, got);
            check_wait(d, now, enc, all);
            at += size;
        }
        d.finish();
        drain(d, now, got);
        if (!d.empty()) fail("bytes left after the input ended", all, enc);
        for (std::size_t i = 0; i < fillers; ++i)
            if (i >= got.size() || got[i].kind != Kind::key || got[i].key != Key::other ||
                got[i].length != filler.size())
                fail("a complete sequence ahead of the input is lost", all, enc);
        got.erase(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(fillers));
        expect_same_events(got, want, "chunked input differs from whole", enc, all);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::string_view all(reinterpret_cast<const char*>(data), size);
    run(all, Encoding::utf8);
    run(all, Encoding::gbk);
    return 0;
}
