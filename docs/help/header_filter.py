#!/usr/bin/env python3
"""Doxygen input filter for include/tarn32.h.

The public header documents each declaration in plain C comments, so that it reads well
without any tool. This filter hands Doxygen the same text as documentation comments:

- the opening comment documents the file;
- a banner comment ("/* ==== Title ==== */" or "/* ---- Title ---- */") opens a member
  group of that title; a free-standing comment right after it becomes the group's text, a
  free-standing comment elsewhere opens a new group named by its first sentence;
- a comment directly above declarations documents each operation in that run; when it lists
  the operations as "dbfName: text" entries, each one gets the shared opening text and its
  own entry.

Doxygen's own markup characters in the comments are escaped, so the text is shown as written.
Usage (Doxygen's INPUT_FILTER): header_filter.py FILE, the filtered text on standard output.
"""
import re
import sys

OPERATION = re.compile(r"\bDBFAPI\s+(dbf\w+)\s*\(")
ENTRY = re.compile(r"^(dbf\w+):\s*(.*)$")


def comment_text(lines):
    """The text of a comment block without its /* */ and leading asterisks, line by line."""
    text = []
    for i, line in enumerate(lines):
        s = line.strip()
        if i == 0:
            s = s[2:]
        if s.endswith("*/"):
            s = s[:-2]
        s = s.rstrip()
        if i > 0 and s.startswith("*"):
            s = s[1:]
            if s.startswith(" "):
                s = s[1:]
        text.append(s.rstrip() if i > 0 else s.strip())
    while text and not text[0].strip():
        text.pop(0)
    while text and not text[-1].strip():
        text.pop()
    return text


ENTITIES = {"<": "&lt;", ">": "&gt;", "&": "&amp;"}


def escape_lines(lines):
    """Doxygen markup in a comment's text, made literal: outside double quotes HTML's characters
    become entities and Doxygen's command characters get a backslash; Doxygen shows quoted text
    as written, so nothing inside quotes is touched."""
    out, quoted = [], False
    for line in lines:
        text = []
        for ch in line:
            if ch == '"':
                quoted = not quoted
                text.append(ch)
            elif quoted:
                text.append(ch)
            elif ch in ENTITIES:
                text.append(ENTITIES[ch])
            elif ch in "\\@#%$":
                text.append("\\" + ch)
            else:
                text.append(ch)
        out.append("".join(text))
    return out


def escape(line):
    return escape_lines([line])[0]


def doc_block(text_lines, prefix=""):
    body = escape_lines(text_lines)
    if prefix:
        body.insert(0, prefix)
    return "/** " + "\n * ".join(body) + " */"


def banner_title(text_lines):
    for l in text_lines:
        t = l.strip().strip("=-").strip()
        if t:
            return t
    return ""


def is_banner(text_lines):
    joined = " ".join(text_lines)
    return "====" in joined or re.fullmatch(r"\s*-{3,}.*-{3,}\s*", joined) is not None


def first_sentence(text_lines):
    joined = " ".join(l.strip() for l in text_lines)
    m = re.match(r"(.+?)[.:](\s|$)", joined)
    return (m.group(1) if m else joined)[:80]


def split_entries(text_lines):
    """Preamble lines and {operation: lines} for comments listing 'dbfName: text' entries."""
    preamble, entries, current = [], {}, None
    for l in text_lines:
        m = ENTRY.match(l.strip())
        if m and not l.startswith("  "):
            current = m.group(1)
            entries[current] = [l.strip()]
        elif current:
            entries[current].append(l.strip())
        else:
            preamble.append(l)
    return preamble, entries


def filter_header(source):
    lines = source.split("\n")
    out = []
    group_open = False
    group_fresh = False  # a group was opened and nothing has been written into it yet
    first_comment = True
    i = 0
    n = len(lines)

    def close_group():
        nonlocal group_open
        if group_open:
            out.append("/** @} */")
            group_open = False

    while i < n:
        line = lines[i]
        if not line.lstrip().startswith("/*"):
            # "typedef int32_t(DBFAPI* NAME)(...)": Doxygen takes the type apart only with a space.
            line = re.sub(r"^typedef (\w+)\(DBFAPI\*", r"typedef \1 (DBFAPI *", line)
            if line.strip().startswith("#ifdef __cplusplus") and i > n - 15:
                close_group()
            if line.strip():
                group_fresh = False
            out.append(line)
            i += 1
            continue
        start = i
        while "*/" not in lines[i]:
            i += 1
        block = lines[start : i + 1]
        i += 1
        text = comment_text(block)
        if first_comment:
            first_comment = False
            out.append(doc_block(text, "@file"))
            continue
        if is_banner(text):
            close_group()
            out.append("/** @name " + escape(banner_title(text)) + " */")
            out.append("/** @{ */")
            group_open = group_fresh = True
            continue
        following = lines[i] if i < n else ""
        standalone = not following.strip() or following.lstrip().startswith("/*")
        if standalone:
            if group_fresh:
                # The text of the group just opened: rewrite its @name line with a description.
                while out and out[-1] != "/** @{ */":
                    out.pop()
                out.pop()
                name_line = out.pop()
                title = name_line[len("/** @name ") : -len(" */")]
                out.append("/** @name " + title + "\n * " + "\n * ".join(escape_lines(text)) + " */")
                out.append("/** @{ */")
            else:
                close_group()
                out.append("/** @name " + escape(first_sentence(text)) + "\n * "
                           + "\n * ".join(escape_lines(text)) + " */")
                out.append("/** @{ */")
                group_open = True
            group_fresh = True
            continue
        # Documentation of the declarations that follow, up to a blank line or a comment.
        run_end = i
        while run_end < n and lines[run_end].strip() and not lines[run_end].lstrip().startswith("/*"):
            run_end += 1
        run = lines[i:run_end]
        names = [m.group(1) for m in (OPERATION.search(l) for l in run) if m]
        if len(names) > 1:
            preamble, entries = split_entries(text)
            for l in run:
                m = OPERATION.search(l)
                if m:
                    name = m.group(1)
                    own = preamble + entries[name] if name in entries else text
                    out.append(doc_block(own))
                out.append(l)
            i = run_end
        else:
            out.append(doc_block(text))
        group_fresh = False
    close_group()
    return "\n".join(out)


def main():
    with open(sys.argv[1], encoding="latin-1") as f:
        source = f.read()
    sys.stdout.write(filter_header(source))


if __name__ == "__main__":
    main()
