#!/usr/bin/env python3
"""Checks that no function of the batch engine (engine/*.cpp) is longer than
LIMIT lines, so that each stays readable as one step. A function's length
runs from the first line of its signature to its closing brace; lambdas and
local classes count toward the function they are written in, member
functions written inside a class body count each on its own.

Usage: check-function-length.py [FILE...]  (default: engine/*.cpp)
Prints each function over the limit with its length; exit status 1 if any.
With -v, prints every function's length, longest first."""
import glob
import os
import re
import sys

LIMIT = 150

# Blocks whose insides are searched for further definitions.
ACCESS = re.compile(r"(?:\s*(?:public|private|protected)\s*:(?!:))+")
CONTAINER = re.compile(r'^(?:template\s*<.*>\s*)?(namespace\b|extern\s*"C"|class\b|struct\b|union\b)', re.S)


def strip(text):
    """The source with comments, string and character literals and
    preprocessor lines blanked out (newlines kept, so line numbers stay)."""
    out = []
    i, n = 0, len(text)
    at_line_start = True
    while i < n:
        c = text[i]
        if at_line_start and c == "#":
            # A preprocessor line, with its continuations.
            while i < n and text[i] != "\n":
                if text[i] == "\\" and i + 1 < n and text[i + 1] == "\n":
                    out.append(" \n")
                    i += 2
                    continue
                out.append(" ")
                i += 1
            continue
        if c == "/" and text.startswith("//", i):
            while i < n and text[i] != "\n":
                out.append(" ")
                i += 1
            continue
        if c == "/" and text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append("".join("\n" if ch == "\n" else " " for ch in text[i:end]))
            i = end
            continue
        if c == "R" and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            open_paren = text.find("(", i + 2)
            delim = text[i + 2:open_paren]
            end = text.find(")" + delim + '"', open_paren)
            end = n if end < 0 else end + len(delim) + 2
            out.append("".join("\n" if ch == "\n" else " " for ch in text[i:end]))
            i = end
            continue
        if c in "\"'":
            # A digit separator (1'000) is no character literal.
            if c == "'" and i > 0 and text[i - 1].isalnum() and i + 1 < n and text[i + 1].isalnum():
                out.append(" ")
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(" " * (min(j + 1, n) - i))
            i = j + 1
            continue
        out.append(c)
        at_line_start = c == "\n" or (at_line_start and c in " \t")
        i += 1
    return "".join(out)


def functions(text):
    """(name, first line, last line) of each function defined in text, lambdas
    and local classes counted as part of the function around them."""
    src = strip(text)
    found = []
    line_of = [0] * (len(src) + 1)
    line = 1
    for k, ch in enumerate(src):
        line_of[k] = line
        if ch == "\n":
            line += 1
    line_of[len(src)] = line

    def matching(open_at):
        depth = 0
        for k in range(open_at, len(src)):
            if src[k] == "{":
                depth += 1
            elif src[k] == "}":
                depth -= 1
                if depth == 0:
                    return k
        return len(src) - 1

    def scan(begin, end):
        header_start = begin
        k = begin
        while k < end:
            ch = src[k]
            if ch in ";}":
                header_start = k + 1
            elif ch == "{":
                # An access specifier before the signature is no part of it.
                access = ACCESS.match(src, header_start, k)
                start = access.end() if access else header_start
                header = src[start:k].strip()
                close = matching(k)
                lead = start + (len(src[start:k]) - len(src[start:k].lstrip()))
                if CONTAINER.match(header) and "(" not in header.split("{")[0].split(":")[0]:
                    scan(k + 1, close)
                elif ")" in header and not header.startswith(("enum", "=")) and not header.endswith("="):
                    name = re.findall(r"([~\w:<>]+)\s*\(", header)
                    found.append((name[0] if name else "?", line_of[lead], line_of[close]))
                k = close
                header_start = k + 1
            k += 1

    scan(0, len(src))
    return found


def main(argv):
    verbose = "-v" in argv
    files = [a for a in argv if a != "-v"]
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    if not files:
        files = sorted(glob.glob(os.path.join(root, "engine", "*.cpp")))
    rows = []
    for path in files:
        with open(path, encoding="utf-8", errors="replace") as f:
            for name, first, last in functions(f.read()):
                rows.append((last - first + 1, os.path.relpath(path, root), first, name))
    rows.sort(reverse=True)
    bad = sum(1 for row in rows if row[0] > LIMIT)
    try:
        for length, path, first, name in rows:
            if length > LIMIT:
                print(f"{path}:{first}: {name} is {length} lines (at most {LIMIT})")
            elif verbose:
                print(f"{path}:{first}: {name} is {length} lines")
    except BrokenPipeError:
        # The listing was read only in part (by head, say): the verdict
        # stands all the same.
        sys.stderr.close()
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
