#!/usr/bin/env python3
"""Checks a compiled HTML Help file as a reader sees it.

The file is unpacked with extract_chmLib (Debian's libchm-bin, a reader independent of the
compiler that wrote it); then:
- every page named in the contents (.hhc) and the index (.hhk) exists, anchors included;
- every link and picture inside the pages leads to a file of the help file (and an anchor
  defined there); links to other sites are not followed;
- --header: every operation the header declares ("DBFAPI dbfName(") and every DBF constant and
  callback type it defines is an index entry; an operation's entry leads to a page of its own
  whose text holds the start of the comment written above the declaration;
- --commands: every command caption of the explorer's command table is an index entry.

Prints one line per problem and exits with 1 when there is any.
"""
import argparse
import html
import html.parser
import os
import posixpath
import re
import subprocess
import sys
import tempfile
import urllib.parse

EXTERNAL = ("http:", "https:", "mailto:", "ftp:", "javascript:", "ms-its:", "mk:")


class Links(html.parser.HTMLParser):
    """Links, pictures and anchor names of one page."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.targets = []
        self.anchors = set()
        self.title = ""
        self._in_title = False

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        for name in ("id", "name") if tag == "a" else ("id",):
            if attrs.get(name):
                self.anchors.add(attrs[name])
        if tag in ("a", "area", "link") and attrs.get("href"):
            self.targets.append(attrs["href"])
        if tag in ("img", "script") and attrs.get("src"):
            self.targets.append(attrs["src"])
        if tag == "title":
            self._in_title = True

    def handle_endtag(self, tag):
        if tag == "title":
            self._in_title = False

    def handle_data(self, data):
        if self._in_title:
            self.title += data


def read_text(path):
    with open(path, "rb") as f:
        return f.read().decode("utf-8", errors="replace")


def sitemap_entries(path):
    """[(first Name, [Locals])] of each OBJECT of a .hhc or .hhk file."""
    entries = []
    for body in re.findall(r'<OBJECT type="text/sitemap">(.*?)</OBJECT>', read_text(path), re.S | re.I):
        params = re.findall(r'<param name="(\w+)" value="([^"]*)"\s*/?>', body, re.I)
        names = [html.unescape(v) for k, v in params if k.lower() == "name"]
        locals_ = [html.unescape(v) for k, v in params if k.lower() == "local"]
        entries.append((names[0] if names else "", locals_))
    return entries


class HelpFile:
    def __init__(self, root):
        self.root = root
        self.files = {}  # lower-case path inside the file -> real path (CHM names ignore case)
        for folder, _, names in os.walk(root):
            for name in names:
                real = os.path.join(folder, name)
                self.files[os.path.relpath(real, root).replace(os.sep, "/").lower()] = real
        self._pages = {}

    def page(self, inner):
        if inner not in self._pages:
            parser = Links()
            parser.feed(read_text(self.files[inner]))
            self._pages[inner] = parser
        return self._pages[inner]

    def resolve(self, base, link):
        """Problem text for a link from page base (inner path), or None when it resolves."""
        if link.lower().startswith(EXTERNAL):
            return None
        target, _, anchor = link.partition("#")
        target = urllib.parse.unquote(target)
        inner = posixpath.normpath(posixpath.join(posixpath.dirname(base), target)).lower() if target else base
        if inner not in self.files:
            return f"{link} (no file {inner})"
        if anchor and inner.endswith((".html", ".htm")) and anchor not in self.page(inner).anchors:
            return f"{link} (no anchor '{anchor}' in {inner})"
        return None


def unpack(chm, tool, folder):
    result = subprocess.run([tool, chm, folder], capture_output=True, text=True)
    if result.returncode != 0 or not os.listdir(folder):
        raise RuntimeError(f"{tool} could not read {chm}: {result.stdout}{result.stderr}")


def header_names(paths):
    """Operations (with the comment text above each), constants and callback types."""
    operations, others = {}, set()
    for path in paths:
        lines = read_text(path).split("\n")
        for number, line in enumerate(lines):
            match = re.search(r"\bDBFAPI\s+(dbf\w+)\s*\(", line)
            if match and not line.lstrip().startswith(("/*", "*")):
                # The comment above: past the declarations of the same run.
                above = number - 1
                while above >= 0 and lines[above].strip() and "*/" not in lines[above]:
                    above -= 1
                comment = []
                if above >= 0 and "*/" in lines[above]:
                    end = above
                    while above >= 0 and "/*" not in lines[above]:
                        above -= 1
                    comment = lines[above : end + 1]
                text = " ".join(re.sub(r"^\s*(/\*+|\*/|\*)?", "", l).replace("*/", "") for l in comment)
                operations[match.group(1)] = " ".join(text.split())
            for name in re.findall(r"^#define (DBF\w+)\s+\S", line):
                if name != "DBFAPI":
                    others.add(name)
            for name in re.findall(r"typedef .*\(DBFAPI\s*\*\s*(\w+)\)", line):
                others.add(name)
    return operations, others


def command_captions(path):
    """Captions of the explorer's command table: the menu text up to "|", without "&" and a
    trailing "..."; placeholders in parentheses are not commands."""
    captions = []
    for caption in re.findall(r'CommandTexts\{\s*\d+,\s*"([^"|]*)', read_text(path)):
        caption = caption.replace("&", "").strip()
        if caption.endswith("..."):
            caption = caption[:-3]
        if caption and not caption.startswith("("):
            captions.append(caption)
    return captions


def page_text(path):
    text = re.sub(r"<script.*?</script>|<[^>]+>", " ", read_text(path), flags=re.S)
    return " ".join(html.unescape(text).split())


def check(chm, tool, headers=(), commands=None):
    problems = []
    with tempfile.TemporaryDirectory() as folder:
        unpack(chm, tool, folder)
        help_file = HelpFile(folder)
        sitemaps = {}
        for kind in (".hhc", ".hhk"):
            found = [inner for inner in help_file.files if inner.endswith(kind) and "/" not in inner]
            if len(found) != 1:
                problems.append(f"expected one {kind} file at the top, found {found}")
                continue
            sitemaps[kind] = sitemap_entries(help_file.files[found[0]])
            if not sitemaps[kind]:
                problems.append(f"{found[0]} is empty")
            for name, locals_ in sitemaps[kind]:
                if not locals_:
                    problems.append(f"{found[0]}: '{name}' names no page")
                for local in locals_:
                    problem = help_file.resolve("", local)
                    if problem:
                        problems.append(f"{found[0]}: '{name}' -> {problem}")
        for inner in sorted(help_file.files):
            if inner.endswith((".html", ".htm")):
                for link in help_file.page(inner).targets:
                    problem = help_file.resolve(inner, link)
                    if problem:
                        problems.append(f"{inner}: broken link {problem}")

        index = {}
        for name, locals_ in sitemaps.get(".hhk", []):
            index.setdefault(name, []).extend(locals_)
        operations, others = header_names(headers)
        for name, comment in sorted(operations.items()):
            if name not in index:
                problems.append(f"the index has no entry for {name}")
                continue
            pages = [l.split("#")[0].lower() for l in index[name]]
            own = [p for p in pages if p in help_file.files and re.search(rf"\b{name}\b", help_file.page(p).title)]
            if not own:
                problems.append(f"{name} has no reference page of its own")
                continue
            start = " ".join(comment.split()[:8])
            if start and start not in page_text(help_file.files[own[0]]):
                problems.append(f"the page of {name} lacks its comment: '{start}'")
        for name in sorted(others):
            if name not in index:
                problems.append(f"the index has no entry for {name}")
        if commands:
            for caption in command_captions(commands):
                if caption not in index:
                    problems.append(f"the index has no entry for the command '{caption}'")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("chm")
    parser.add_argument("--extract", default="extract_chmLib", help="extract_chmLib of libchm-bin")
    parser.add_argument("--header", action="append", default=[], help="a header whose names need pages")
    parser.add_argument("--commands", help="the explorer's command table (commands.cpp)")
    args = parser.parse_args()
    try:
        problems = check(args.chm, args.extract, args.header, args.commands)
    except (RuntimeError, OSError) as error:
        print(f"check_help_file: {error}")
        return 1
    for problem in problems:
        print(f"{os.path.basename(args.chm)}: {problem}")
    if not problems:
        print(f"{os.path.basename(args.chm)}: contents, index, links and names are complete")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
