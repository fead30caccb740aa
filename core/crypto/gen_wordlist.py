"""Turns the EFF short word list into a C++ source: the file's exact text and its words."""
import sys

source, output = sys.argv[1], sys.argv[2]
raw = open(source, "rb").read()
words = raw.decode("ascii").split("\n")
if words and words[-1] == "":
    words.pop()


def literal(data):
    return '"' + "".join(chr(b) if 32 <= b < 127 and chr(b) not in '"\\?' else "\\%03o" % b
                         for b in data) + '"'


lines = [
    "// Generated from eff_short_wordlist_1.txt by gen_wordlist.py; do not edit.",
    '#include "crypto/wordlist.h"',
    "",
    "namespace brevane::crypto {",
    "",
    "namespace {",
    "constexpr char kRaw[] =",
]
for start in range(0, len(raw), 64):
    lines.append("    " + literal(raw[start:start + 64]))
lines[-1] += ";"
lines.append("constexpr std::string_view kWords[] = {")
for word in words:
    lines.append("    " + literal(word.encode()) + ",")
lines += [
    "};",
    "}  // namespace",
    "",
    "std::string_view effShortWordlistText() {",
    "  return {kRaw, sizeof kRaw - 1};",
    "}",
    "",
    "std::span<const std::string_view> effShortWordlist() {",
    "  return kWords;",
    "}",
    "",
    "}  // namespace brevane::crypto",
    "",
]
open(output, "w").write("\n".join(lines))
