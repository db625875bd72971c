#!/usr/bin/env python3
"""vorn info --json parses as JSON and agrees with the plain output of vorn info
on good and broken files; on a terminal, the plain output spells out the
control characters of the file's texts and name.

usage: cli_info_json.py VORN_TOOL
"""
import json
import os
import pty
import re
import subprocess
import sys
import tempfile


def record(rid, text):
    return rid + bytes([len(text)]) + text


def header(length, channels, bits, rate, datasize, count, records=b"", magic=b"vorn", coding=b"pcmb",
           tags=b"tags", leaf=b"leaf"):
    return (magic + coding + length.to_bytes(4, "big") + channels.to_bytes(3, "big") + bits.to_bytes(2, "big")
            + rate.to_bytes(4, "big") + datasize.to_bytes(10, "big") + bytes(10) + tags + bytes([count])
            + records + leaf)


FIVE = (record(b"trck", b'Say "hi" \\ \x01 caf\xc3\xa9') + record(b"arti", b"Some Band") + record(b"albm", b"")
        + record(b"year", b"2024") + record(b"tnum", b"7"))
ODD_IDS = (record(b"\xff\x00ab", b"x") + record(b"\xc3\xa9ab", b"y") + record(b"note", b"tab\there")
           + record(b"comp", b"nul\x00byte"))

FILES = {
    "good.vorn": header(50 + len(FIVE), 4, 16, 44100, 1000000, 5, FIVE) + bytes(64),
    "plain.vorn": header(50, 2, 24, 48000, 6 * 48000 * 125, 0) + bytes(12),
    "oddids.vorn": header(50 + len(ODD_IDS), 6, 8, 44100, 100, 4, ODD_IDS),
    "nomagic.vorn": header(50, 2, 16, 44100, 4, 0, magic=b"RIFF", coding=b"xxxx", tags=b"gats") + bytes(4),
    "noleaf.vorn": header(50, 2, 16, 44100, 4, 0, leaf=b"lea"),
    "countonly.vorn": header(50, 2, 16, 44100, 4, 3),
    "badutf8.vorn": header(80, 2, 16, 44100, 4, 2, record(b"trck", b"ok") + record(b"arti", b"\xff\xfe")),
    "shortrecords.vorn": header(80, 2, 16, 44100, 4, 5, record(b"trck", b"ok"))[:-4] + b"arti\x09abc",
    "bits12.vorn": header(50, 2, 12, 44100, 4, 0),
    "zerochannels.vorn": header(50, 0, 16, 44100, 4, 0),
    "zerorate.vorn": header(50, 2, 16, 0, 4, 0),
    "truncated.vorn": header(50, 2, 16, 44100, 4, 0)[:19],
    "empty.vorn": b"",
}


def idrepr(rid):
    out = "b'"
    for byte in rid:
        if chr(byte) in "\\'":
            out += "\\" + chr(byte)
        elif 0x20 <= byte < 0x7F:
            out += chr(byte)
        else:
            out += "\\x%02x" % byte
    return out + "'"


def check(tool, path):
    plain = subprocess.run([tool, "info", path], capture_output=True)
    asjson = subprocess.run([tool, "info", "--json", path], capture_output=True)
    problems = []

    def expect(what, got, wanted):
        if got != wanted:
            problems.append("%s: json %r, plain %r" % (what, got, wanted))

    expect("exit status", asjson.returncode, plain.returncode)
    info = json.loads(asjson.stdout.decode("utf-8"))
    if info["magic_ok"] is False:
        # Not a .vorn file: the plain read says so and reads no size; the JSON
        # has all the same, and both fail.
        said = "is not a .vorn file: it does not start with \"vorn\""
        expect("not .vorn", (plain.returncode, said in plain.stderr.decode("utf-8", "replace"), plain.stdout),
               (1, True, b""))
        return problems
    lines = plain.stdout.decode("utf-8", "replace").split("\n")

    def after(prefix):
        for line in lines:
            if line.startswith(prefix):
                return line[len(prefix):]
        return None

    def number(prefix):
        text = after(prefix)
        return int(text) if text is not None else None

    expect("header length", info["header_length"], number("Headersize is: "))
    expect("channels", info["channels"], number("Number of channels: "))
    expect("bit depth", info["bit_depth"], number("Bitdepth is "))
    expect("sample rate", info["sample_rate"], number("Samplerate is "))
    length = after("Track length: ")
    expect("length", info["length_shown"], length.replace(" m ", "m ") if length else None)
    count = next((int(line.split()[0]) for line in lines if line.endswith(" metadata items detected")), None)
    expect("record count", info["record_count"], count)
    expect("magic", info["magic_ok"] is False, "Error. No b'vorn'. Possibly wrong file type." in lines)
    leaf = [line for line in lines if "b'leaf' found" in line]
    expect("leaf", info["leaf_ok"], (not leaf[0].lower().startswith("no ")) if leaf else None)
    expect("records error", info["records_error"] is not None, "something went wrong read0" in lines)
    if "something went wrong read0" in lines:
        expect("records error text", info["records_error"], lines[lines.index("something went wrong read0") + 1])
    if "Something went wrong read1" in lines:
        expect("error", info["error"], lines[lines.index("Something went wrong read1") + 1])
    else:
        expect("error", info["error"], None if plain.returncode == 0 else info["error"])
    if plain.returncode == 0:
        shown = [line for line in lines if line.startswith("b'") and "\t" in line]
        listed = [idrepr(r["id"].encode("latin-1")) + "\t" + r["text"] for r in info["records"]]
        expect("records", listed, shown)
        if info["data_size"] is not None and info["length_frames"] is not None:
            frame = info["channels"] * info["bit_depth"] // 8
            expect("frames", info["length_frames"], info["data_size"] // frame)
            expect("seconds", round(info["length_seconds"] * info["sample_rate"] * frame), info["data_size"])
    return problems


HOSTILE = (record(b"trck", b"\x1b]0;retitled\x07\x1b[2Jcleared\rover") + record(b"arti", "\u009b31mred\x7f".encode())
           + record(b"albm", b"tab\there") + record(b"year", b"") + record(b"tnum", b""))


def onterminal(tool, path):
    """What vorn info shows when standard output and error are a terminal."""
    controller, terminal = pty.openpty()
    run = subprocess.Popen([tool, "info", path], stdout=terminal, stderr=terminal)
    os.close(terminal)
    shown = b""
    while True:
        try:
            chunk = os.read(controller, 4096)
        except OSError:  # the terminal is closed once the tool has ended
            break
        if not chunk:
            break
        shown += chunk
    os.close(controller)
    run.wait()
    return shown


def checkterminal(tool, folder):
    """Control characters from the file reach a terminal spelled out, never as they are."""
    path = os.path.join(folder, "\x1b[31mname\x07.vorn")
    with open(path, "wb") as out:
        out.write(header(50 + len(HOSTILE), 2, 16, 44100, 4, 5, HOSTILE) + bytes(4))
    shown = onterminal(tool, path).replace(b"\r\n", b"\n")
    problems = []
    controls = [byte for byte in shown.decode("utf-8", "replace") if byte < " " and byte not in "\t\n"
                or "\x7f" <= byte <= "\x9f"]
    if controls:
        problems.append("control characters reached the terminal: %r" % controls)
    for wanted in ["b'trck'\t\\x1b]0;retitled\\x07\\x1b[2Jcleared\\x0dover", "b'arti'\t\\u009b31mred\\x7f",
                   "b'albm'\ttab\there", "Opening " + os.path.join(folder, "\\x1b[31mname\\x07.vorn")]:
        if wanted not in shown.decode("utf-8", "replace").split("\n"):
            problems.append("%r not shown in %r" % (wanted, shown))
    # Into a pipe the texts stay as they are.
    piped = subprocess.run([tool, "info", path], capture_output=True).stdout
    if b"b'trck'\t\x1b]0;retitled\x07\x1b[2Jcleared\rover\n" not in piped:
        problems.append("the text was changed on its way into a pipe: %r" % piped)
    return problems


def main():
    tool = sys.argv[1]
    failed = False
    with tempfile.TemporaryDirectory() as folder:
        for name, content in FILES.items():
            with open(os.path.join(folder, name), "wb") as out:
                out.write(content)
        names = list(FILES) + ["missing.vorn"]
        for name in names:
            try:
                problems = check(tool, os.path.join(folder, name))
            except (ValueError, KeyError) as error:
                problems = ["no usable JSON: %r" % error]
            for problem in problems:
                print("%s: %s" % (name, problem))
                failed = True
        # The markers the plain read does not check are reported all the same.
        broken = json.loads(subprocess.run([tool, "info", "--json", os.path.join(folder, "nomagic.vorn")],
                                           capture_output=True).stdout)
        if (broken["magic_ok"], broken["coding_marker_ok"], broken["tags_marker_ok"], broken["leaf_ok"]) != \
                (False, False, False, True):
            print("nomagic.vorn: markers %r" % broken)
            failed = True
        good = json.loads(subprocess.run([tool, "info", "--json", os.path.join(folder, "good.vorn")],
                                         capture_output=True).stdout)
        if good["track_info"]["track"] != 'Say "hi" \\ \x01 caf\u00e9' or good["length_frames"] != 125000:
            print("good.vorn: %r" % good)
            failed = True
        for problem in checkterminal(tool, folder):
            print("on a terminal: %s" % problem)
            failed = True
        # Output that could not be written is a failure, not a success.
        if os.path.exists("/dev/full"):
            with open("/dev/full", "w") as full:
                status = subprocess.run([tool, "info", "--json", os.path.join(folder, "good.vorn")], stdout=full,
                                        stderr=subprocess.DEVNULL).returncode
            if status != 1:
                print("good.vorn into /dev/full: status %d" % status)
                failed = True
    print("FAILED" if failed else "passed: %d files" % len(names))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
