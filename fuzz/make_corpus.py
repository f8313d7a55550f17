#!/usr/bin/env python3
"""Writes the seed corpora of the fuzzers: for the input decoder one tiny file
per kind of thing a terminal sends, for the journal reader a journal and its
near misses, so that each fuzzer starts from every branch.

    python3 fuzz/make_corpus.py     # rewrites fuzz/corpus/input_decoder/ and journal_reader/
"""
import pathlib
import shutil

ESC = b"\x1b"
CSI = ESC + b"["
SS3 = ESC + b"O"


def x10(code, x, y):
    return CSI + b"M" + bytes([32 + code, 33 + x, 33 + y])


SEEDS = {
    # keys
    "plain_keys": b"a1 +-=",
    "enter_tab_backspace": b"\r\n\t\x7f\x08",
    "ctrl_c": b"\x03",
    "utf8_chinese": "青穹之约".encode(),
    "utf8_two_and_four_bytes": "é😀".encode(),
    "utf8_overlong_and_surrogate": b"\xe0\x80\xab\xc1\xab\xed\xa0\x80\xf4\x90\x80\x80",
    "utf8_truncated": b"\xe4\xb8",
    "utf8_broken_by_ascii": b"\xe4a\x80\xff",
    "gbk_chinese": "青穹".encode("gbk"),
    "bare_esc": ESC,
    "esc_esc": ESC + ESC,
    "alt_letter_and_chinese": ESC + b"x" + ESC + "中".encode(),
    "arrows_csi": CSI + b"A" + CSI + b"B" + CSI + b"C" + CSI + b"D",
    "arrows_ss3": SS3 + b"A" + SS3 + b"B" + SS3 + b"C" + SS3 + b"D",
    "ctrl_arrow": CSI + b"1;5C",
    "home_end": CSI + b"H" + CSI + b"F" + CSI + b"1~" + CSI + b"4~" + SS3 + b"H",
    "editing_keys": CSI + b"2~" + CSI + b"3~" + CSI + b"5~" + CSI + b"6~",
    "function_ss3": SS3 + b"P" + SS3 + b"Q" + SS3 + b"R" + SS3 + b"S",
    "function_csi": b"".join(CSI + b"%d~" % n for n in (11, 15, 17, 21, 23, 24)),
    "shift_tab": CSI + b"Z",
    "unknown_csi": CSI + b"99;7z",
    # SGR mouse
    "sgr_press_release": CSI + b"<0;37;3M" + CSI + b"<0;37;3m",
    "sgr_drag": CSI + b"<0;5;5M" + CSI + b"<32;6;5M" + CSI + b"<32;7;6M" + CSI + b"<0;7;6m",
    "sgr_wheel": CSI + b"<64;10;10M" + CSI + b"<65;10;10M",
    "sgr_middle_right_extra": CSI + b"<1;2;3M" + CSI + b"<2;2;3M" + CSI + b"<128;2;3M",
    "sgr_big_cell": CSI + b"<0;300;250M" + CSI + b"<0;123456789012;5M",
    "sgr_zero_cell": CSI + b"<0;0;5M" + CSI + b"<0;5;0m",
    "sgr_first_cell": CSI + b"<0;1;1M",
    # X10 mouse
    "x10_press_release": x10(0, 0, 0) + x10(3, 9, 10),
    "x10_far_cell": x10(0, 222, 222),
    "x10_wheel": x10(64, 4, 4),
    "x10_cut_short": CSI + b"M !",
    # cut off and malformed
    "csi_cut_short": CSI,
    "ss3_cut_short": SS3,
    "sgr_cut_short": CSI + b"<0;8;3",
    "sgr_cut_then_arrow": CSI + b"<0;8" + CSI + b"A",
    "sgr_cut_then_enter": CSI + b"<0;8\r",
    "sgr_two_numbers": CSI + b"<0;1M",
    "sgr_four_numbers": CSI + b"<0;1;1;1M",
    "sgr_empty_number": CSI + b"<;1;1M",
    "sgr_colon": CSI + b"<0:1;1M",
    "sgr_wrong_final": CSI + b"<0;1;1X",
    "sgr_button_too_large": CSI + b"<256;1;1M",
    "csi_parameter_flood": CSI + b"<0;" + b"1" * 70 + b";1M",
    "mixed_session": b"y" + CSI + b"<0;8;30M" + CSI + b"<0;8;30m" + "是".encode() + b"\r" + ESC,
}


GOOD_JOURNAL = (b"qingqiong-journal 1\nversion 1.0.0\nseeds 1767312000 1767312004\n"
                b"allocation 4 3 3 10\nanswers yn\ndays 57\n")

# The journal reader's seeds: a good journal, its edges, and near misses.
JOURNAL_SEEDS = {
    "good": GOOD_JOURNAL,
    "no_answers_day_0": GOOD_JOURNAL.replace(b"answers yn", b"answers -").replace(b"days 57", b"days 0"),
    "edges": GOOD_JOURNAL.replace(b"1767312000 1767312004", b"0 4294967295")
    .replace(b"4 3 3 10", b"10 10 0 0").replace(b"yn", b"yny").replace(b"days 57", b"days 100"),
    "seed_too_big": GOOD_JOURNAL.replace(b"1767312000", b"4294967296"),
    "level_too_big": GOOD_JOURNAL.replace(b"4 3 3 10", b"11 3 3 3"),
    "answers_bad": GOOD_JOURNAL.replace(b"yn", b"yx"),
    "other_version": GOOD_JOURNAL.replace(b"1.0.0", b"0.9.0"),
    "other_format": GOOD_JOURNAL.replace(b"journal 1", b"journal 2"),
    "cut": GOOD_JOURNAL[:-3],
    "crlf": GOOD_JOURNAL.replace(b"\n", b"\r\n"),
    "empty": b"",
}


def write(out, seeds):
    shutil.rmtree(out, ignore_errors=True)
    out.mkdir(parents=True)
    for name, data in seeds.items():
        (out / name).write_bytes(data)
    print(f"{len(seeds)} seeds in {out}")


def main():
    corpus = pathlib.Path(__file__).resolve().parent / "corpus"
    write(corpus / "input_decoder", SEEDS)
    write(corpus / "journal_reader", JOURNAL_SEEDS)


if __name__ == "__main__":
    main()
