#!/usr/bin/env python3
"""Builds one HTML Help project from the Markdown guides in a docs folder.

The folder holds the guides (*.md) and contents.txt, the table of contents: one topic a line,
"Title | file.md", indented by two spaces per level. The line "Title | @api" places the API
reference that Doxygen wrote (--api, its HTML folder with index.hhc and index.hhk), and
"Title | @exports" a page of the DLL's export names (--exports, its module-definition file).

Every guide page starts with "# Title". An HTML comment "<!-- keywords: a; b; c -->" anywhere
in it adds index entries for that page (the title is always one). In the guides:
- a link to "other.md" or "other.md#part" points at that guide's page;
- a link to "api:dbfName" points at the reference page of that name;
- `dbfName` (and any other name the reference documents) in code style links to its page.

Writes into --out: the pages, the images they show, the reference in api/, contents.html (the
table of contents as a page, for reading the folder in a browser), NAME.hhp, NAME.hhc and
NAME.hhk. Fails with a message on a missing file, an unknown reference name or a broken
contents line, so the build stops instead of shipping a broken help file.
"""
import argparse
import html
import os
import re
import shutil
import struct
import subprocess
import sys

import markdown

KEYWORDS = re.compile(r"<!--\s*keywords:(.*?)-->", re.S)
SITEMAP_HEAD = (
    '<!DOCTYPE HTML PUBLIC "-//IETF//DTD HTML//EN">\n<HTML><HEAD>\n'
    '<meta name="GENERATOR" content="TarnDB help build">\n</HEAD><BODY>\n'
)


class HelpError(Exception):
    pass


def read_contents(path):
    """[(level, title, target)] from contents.txt."""
    entries = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            indent = len(line) - len(line.lstrip(" "))
            if indent % 2 or "|" not in line:
                raise HelpError(f"{path}:{number}: expected 'Title | file.md', indented by two spaces a level")
            title, target = (part.strip() for part in line.split("|", 1))
            level = indent // 2
            if entries and level > entries[-1][0] + 1 or not entries and level:
                raise HelpError(f"{path}:{number}: indented more than one level below the line above")
            entries.append((level, title, target))
    return entries


def read_sitemap(path):
    """The (name, local) pairs of a Doxygen .hhc or .hhk, with their nesting depth."""
    items = []
    depth = 0
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    for token in re.finditer(r"<UL>|</UL>|<OBJECT type=\"text/sitemap\">(.*?)</OBJECT>", text, re.S | re.I):
        if token.group(0).upper() == "<UL>":
            depth += 1
        elif token.group(0).upper() == "</UL>":
            depth -= 1
        else:
            params = dict(re.findall(r'<param name="(\w+)" value="([^"]*)">', token.group(1)))
            name = html.unescape(params.get("Name", ""))
            # Functions and function-pointer types come with their argument lists: keep the name.
            match = re.match(r"[^()\s]+", name)
            name = match.group(0) if match else name
            items.append((depth, name, params.get("Local", "")))
    return items


class Reference:
    """The Doxygen reference: each documented name's page, and its contents entries."""

    def __init__(self, folder):
        self.folder = folder
        self.pages = {}
        for _, name, local in read_sitemap(os.path.join(folder, "index.hhk")):
            if name and local:
                # A member's own page carries no anchor of that name: link to the page.
                self.pages.setdefault(name, "api/" + local.split("#")[0])
        self.file_page = None
        for _, name, local in read_sitemap(os.path.join(folder, "index.hhc")):
            if name.endswith(".h") and local:
                self.file_page = "api/" + local
        if not self.file_page:
            raise HelpError(f"{folder}: no header page in Doxygen's contents")

    def groups(self):
        """Contents entries under the reference: operations, types and callbacks, error codes, constants."""
        kinds = {"Operations": [], "Types and callbacks": [], "Error codes": [], "Constants": []}
        for name in sorted(self.pages, key=str.lower):
            if name.startswith("dbf"):
                kinds["Operations"].append(name)
            elif name.endswith("PROC") or name == "DBFHANDLE":
                kinds["Types and callbacks"].append(name)
            elif name.startswith("DBFERR_"):
                kinds["Error codes"].append(name)
            elif name.isupper() or name.startswith("DBF"):
                kinds["Constants"].append(name)
        return [(kind, names) for kind, names in kinds.items() if names]

    def files(self):
        for entry in sorted(os.listdir(self.folder)):
            if entry.rsplit(".", 1)[-1] in ("html", "css", "png", "js", "svg"):
                yield entry


def page_name(markdown_file):
    base = os.path.splitext(os.path.basename(markdown_file))[0]
    return "index.html" if base in ("index", "README") else base + ".html"


def convert_guide(source_path, reference, known_pages):
    with open(source_path, encoding="utf-8") as f:
        text = f.read()
    title_match = re.search(r"^# (.+)$", text, re.M)
    if not title_match:
        raise HelpError(f"{source_path}: a guide starts with '# Title'")
    title = title_match.group(1).strip().replace("`", "")
    keywords = [title]
    for group in KEYWORDS.findall(text):
        keywords += [k.strip() for k in group.split(";") if k.strip()]
    text = KEYWORDS.sub("", text)
    body = markdown.markdown(
        text, extensions=["tables", "fenced_code", "toc", "sane_lists", "attr_list", "def_list"], output_format="html"
    )

    def link(match):
        target = html.unescape(match.group(2))
        if target.startswith("api:"):
            name = target[4:]
            if not reference or name not in reference.pages:
                raise HelpError(f"{source_path}: no reference page for '{name}'")
            return f'{match.group(1)}"{reference.pages[name]}"'
        if target == "@exports":
            return f'{match.group(1)}"exports.html"'
        file_part, _, anchor = target.partition("#")
        if file_part.endswith(".md"):
            if os.path.basename(file_part) not in known_pages:
                raise HelpError(f"{source_path}: link to '{file_part}', which is not in the contents")
            return f'{match.group(1)}"{page_name(file_part)}' + (f"#{anchor}" if anchor else "") + '"'
        return match.group(0)

    body = re.sub(r'(href=)"([^"]*)"', link, body)
    if reference:
        # Names in code style link to their reference page, unless already inside a link.
        def code(match):
            name = match.group(1)
            if name in reference.pages:
                return f'<a href="{reference.pages[name]}"><code>{name}</code></a>'
            return match.group(0)

        parts = re.split(r"(<a\b.*?</a>|<pre>.*?</pre>)", body, flags=re.S)
        body = "".join(p if i % 2 else re.sub(r"<code>(\w+)</code>", code, p) for i, p in enumerate(parts))
    images = re.findall(r'<img[^>]*src="([^"]+)"', body)
    return title, keywords, body, images


def exports_page(def_file, reference):
    """The DLL's export table as a page: export name, operation, bytes of 32-bit arguments."""
    rows = []
    with open(def_file, encoding="utf-8") as f:
        for line in f:
            match = re.match(r"\s*(__KVR\d+)\s*=\s*(dbf\w+)@(\d+)", line)
            if match:
                export, name, size = match.groups()
                cell = f'<code>{name}</code>'
                if reference and name in reference.pages:
                    cell = f'<a href="{reference.pages[name]}">{cell}</a>'
                rows.append(f"<tr><td><code>{export}</code></td><td>{cell}</td><td>{size}</td></tr>")
    if not rows:
        raise HelpError(f"{def_file}: no exports found")
    return (
        "<h1>Export names</h1>\n<p>The names under which tarn32.dll exports each operation, for callers "
        "that bind to the DLL by name. The last column is the size of the operation's arguments in "
        "the 32-bit library, in bytes (a 64-bit value counts 8): the number a stdcall function "
        "removes from the stack.</p>\n<table>\n<tr><th>Export</th><th>Operation</th><th>Argument bytes "
        "(32-bit)</th></tr>\n" + "\n".join(rows) + "\n</table>"
    )


def write_page(path, title, body, product):
    page = (
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        f"<title>{html.escape(title)}</title>\n<link rel=\"stylesheet\" href=\"style.css\">\n</head>\n<body>\n"
        f'<p class="product"><a href="contents.html">{html.escape(product)}</a></p>\n{body}\n</body>\n</html>\n'
    )
    with open(path, "w", encoding="ascii", errors="xmlcharrefreplace", newline="\r\n") as f:
        f.write(page)


def sitemap_item(name, local, indent):
    return (
        "  " * indent
        + f'<LI><OBJECT type="text/sitemap"><param name="Name" value="{html.escape(name)}">'
        f'<param name="Local" value="{html.escape(local)}"></OBJECT>\n'
    )


def build(args):
    source = args.source
    out = args.out
    contents = read_contents(os.path.join(source, "contents.txt"))
    reference = Reference(args.api) if args.api else None
    if any(target == "@api" for _, _, target in contents) and not reference:
        raise HelpError("contents.txt places the API reference, but no --api folder was given")

    if os.path.isdir(out):
        shutil.rmtree(out)
    os.makedirs(os.path.join(out, "images"))
    shutil.copy(args.style, os.path.join(out, "style.css"))

    known = {os.path.basename(target) for _, _, target in contents if target.endswith(".md")}
    tree = []  # (level, title, page)
    index = {}  # keyword -> [(title, page)]
    files = ["style.css", "contents.html"]
    for level, title, target in contents:
        if target == "@api":
            tree.append((level, title, reference.file_page))
            for kind, names in reference.groups():
                tree.append((level + 1, kind, reference.file_page))
                for name in names:
                    tree.append((level + 2, name, reference.pages[name]))
                    index.setdefault(name, []).append((name, reference.pages[name]))
            continue
        if target == "@exports":
            if not args.exports:
                raise HelpError("contents.txt places the export table, but no --exports file was given")
            body = exports_page(args.exports, reference)
            write_page(os.path.join(out, "exports.html"), title, body, args.title)
            files.append("exports.html")
            tree.append((level, title, "exports.html"))
            index.setdefault(title, []).append((title, "exports.html"))
            index.setdefault("__KVR exports", []).append((title, "exports.html"))
            continue
        if not target.endswith(".md"):
            raise HelpError(f"contents.txt: '{target}' is neither a guide, @api nor @exports")
        page_title, keywords, body, images = convert_guide(os.path.join(source, target), reference, known)
        page = page_name(target)
        for image in images:
            if not image.startswith("images/"):
                raise HelpError(f"{target}: pictures live in images/ ({image})")
            shutil.copy(os.path.join(args.images, image[len("images/"):]), os.path.join(out, image))
            if image not in files:
                files.append(image)
        write_page(os.path.join(out, page), page_title, body, args.title)
        files.append(page)
        tree.append((level, title, page))
        for keyword in keywords:
            index.setdefault(keyword, []).append((page_title, page))
    if reference:
        os.makedirs(os.path.join(out, "api"))
        for entry in reference.files():
            target = os.path.join(out, "api", entry)
            if entry.endswith(".html"):
                with open(os.path.join(reference.folder, entry), encoding="utf-8") as f:
                    text = f.read()
                # Doxygen links a member's own page with an anchor that page does not define.
                text = re.sub(r'href="(\w+_(a[0-9a-f]{32})\.html)#\2"', r'href="\1"', text)
                with open(target, "w", encoding="utf-8") as f:
                    f.write(text)
            else:
                shutil.copy(os.path.join(reference.folder, entry), target)
            files.append("api/" + entry)

    # contents.html: the same tree as a page.
    lines, depth = [], -1
    for level, title, page in tree:
        while depth < level:
            lines.append("<ul>")
            depth += 1
        while depth > level:
            lines.append("</ul>")
            depth -= 1
        lines.append(f'<li><a href="{html.escape(page)}">{html.escape(title)}</a></li>')
    lines += ["</ul>"] * (depth + 1)
    write_page(os.path.join(out, "contents.html"), "Contents", "<h1>Contents</h1>\n" + "\n".join(lines), args.title)

    name = args.name
    with open(os.path.join(out, name + ".hhc"), "w", encoding="ascii", errors="xmlcharrefreplace") as f:
        f.write(SITEMAP_HEAD + '<OBJECT type="text/site properties">\n<param name="Window Styles" value="0x800025">\n'
                "</OBJECT>\n<UL>\n")
        depth = 0
        for level, title, page in tree:
            while depth < level:
                f.write("  " * (depth + 1) + "<UL>\n")
                depth += 1
            while depth > level:
                f.write("  " * depth + "</UL>\n")
                depth -= 1
            f.write(sitemap_item(title, page, depth + 1))
        while depth > 0:
            f.write("  " * depth + "</UL>\n")
            depth -= 1
        f.write("</UL>\n</BODY></HTML>\n")
    with open(os.path.join(out, name + ".hhk"), "w", encoding="ascii", errors="xmlcharrefreplace") as f:
        f.write(SITEMAP_HEAD + "<UL>\n")
        for keyword in sorted(index, key=str.lower):
            targets = list(dict.fromkeys(index[keyword]))
            f.write(f'  <LI><OBJECT type="text/sitemap"><param name="Name" value="{html.escape(keyword)}">')
            for title, page in targets:
                f.write(f'<param name="Name" value="{html.escape(title)}"><param name="Local" value="{html.escape(page)}">')
            f.write("</OBJECT>\n")
        f.write("</UL>\n</BODY></HTML>\n")
    first_page = tree[0][2]
    with open(os.path.join(out, name + ".hhp"), "w", encoding="ascii", newline="\r\n") as f:
        f.write(
            "[OPTIONS]\nCompatibility=1.1 or later\n"
            f"Compiled file={name}.chm\nContents file={name}.hhc\nIndex file={name}.hhk\n"
            f"Default topic={first_page}\nDefault Window=main\nDisplay compile progress=No\n"
            f"Full-text search=Yes\nLanguage=0x409 English (United States)\nTitle={args.title}\n\n"
            f'[WINDOWS]\nmain="{args.title}","{name}.hhc","{name}.hhk","{first_page}","{first_page}",,,,,'
            "0x23520,,0x10387e,,,,,,,,0\n\n[FILES]\n"
        )
        for entry in files:
            f.write(entry.replace("/", "\\") + "\n")


def compile_chm(chmcmd, out, name, target):
    """Compiles NAME.hhp in out with chmcmd and moves the help file to target."""
    result = subprocess.run([chmcmd, name + ".hhp"], cwd=out, capture_output=True, text=True)
    produced = os.path.join(out, name + ".chm")
    # chmcmd resolves same-page links ("#part") and the pictures of style sheets in a subfolder
    # against the wrong folder and reports them as missing; that is the reference Doxygen wrote
    # in api/. The tests of the built files follow every link, so these lines are left out.
    report = [
        line for line in (result.stdout + result.stderr).splitlines()
        if line.startswith(("Error", "Warning")) and "api/" not in line
    ]
    if result.returncode != 0 or not os.path.isfile(produced):
        raise HelpError(f"chmcmd failed on {name}.hhp:\n" + "\n".join(report))
    for line in report:
        print(f"build_help: chmcmd: {line}", file=sys.stderr)
    fix_listing_head(produced)
    os.replace(produced, target)


def fix_listing_head(path):
    """chmcmd records the second listing chunk of the directory as the first one once the
    directory needs several chunks; readers that walk the listing (chmlib's enumeration, used to
    unpack a help file) then miss every file of the real first chunk. Lookups by name go through
    the index chunks and are not affected. Point the header at the chunk without a predecessor."""
    with open(path, "r+b") as f:
        data = f.read()
        if data[:4] != b"ITSF":
            raise HelpError(f"{path} is not a compiled help file")
        directory = struct.unpack_from("<Q", data, 0x48)[0]
        if data[directory : directory + 4] != b"ITSP":
            raise HelpError(f"{path}: no directory header")
        header_length, chunk_size = struct.unpack_from("<I4xI", data, directory + 8)
        chunk_count = struct.unpack_from("<I", data, directory + 0x2C)[0]
        chunks = directory + header_length
        first = None
        for number in range(chunk_count):
            chunk = chunks + number * chunk_size
            if data[chunk : chunk + 4] == b"PMGL" and struct.unpack_from("<i", data, chunk + 12)[0] == -1:
                first = number
                break
        if first is None:
            raise HelpError(f"{path}: no first listing chunk")
        if struct.unpack_from("<i", data, directory + 0x20)[0] != first:
            f.seek(directory + 0x20)
            f.write(struct.pack("<i", first))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--name", required=True, help="project name: NAME.hhp, NAME.chm")
    parser.add_argument("--title", required=True)
    parser.add_argument("--source", required=True, help="folder with contents.txt and the guides")
    parser.add_argument("--images", required=True, help="folder of the pictures the guides show")
    parser.add_argument("--style", required=True, help="the style sheet of the pages")
    parser.add_argument("--api", help="Doxygen's HTML folder (with index.hhc and index.hhk)")
    parser.add_argument("--exports", help="the DLL's module-definition file, for @exports")
    parser.add_argument("--out", required=True, help="folder of the pages and the project")
    parser.add_argument("--chmcmd", help="compile the project with this chmcmd ...")
    parser.add_argument("--chm", help="... into this help file")
    args = parser.parse_args()
    try:
        build(args)
        if args.chmcmd:
            compile_chm(args.chmcmd, args.out, args.name, args.chm or os.path.join(args.out, args.name + ".chm"))
    except (HelpError, OSError) as error:
        print(f"build_help: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
