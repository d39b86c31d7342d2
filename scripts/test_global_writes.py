#!/usr/bin/env python3
"""Counts the places where tests write a product global directly (an assignment, a compound
assignment or an increment of a writable data symbol that a runtime, host or launcher archive
exports), from `nm` of the archives and a scan of the test sources.

Usage: test_global_writes.py BUILD_DIR TESTS_DIR [--list] [--limit FILE]
  --list   prints each write: file:line: name
  --limit  FILE holds one number, the most writes allowed; exits 1 when the tests have more (a
           test should reset or configure the module through its functions, so the figure only
           goes down)

Only C names are counted (a C++ global in a namespace is mangled and left out); a test's own
variable of the same name as a product global would count too, which keeps the figure honest
rather than exact.
"""
import argparse
import pathlib
import re
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import lib_deps  # noqa: E402

# The archives whose globals are product state: the runtime, the game program's host and the
# launcher.
PRODUCT_ARCHIVE_FOLDERS = ("runtime", "host", "launcher")
SOURCE_SUFFIXES = (".c", ".cc", ".cpp", ".h", ".hpp")


def product_globals(build_dir):
    names = set()
    for folder in PRODUCT_ARCHIVE_FOLDERS:
        for archive in sorted((pathlib.Path(build_dir) / folder).rglob("*.a")):
            if "_deps" in archive.parts:
                continue
            names |= {n for n in lib_deps.exported_mutable_data(archive) if not n.startswith("_Z")}
    return names


def write_pattern(names):
    alternatives = "|".join(sorted((re.escape(n) for n in names), key=len, reverse=True))
    name = rf"(?<![\w.>:])(?:{alternatives})\b"
    # name, then any index or member path, then an assignment operator that is not ==; or ++/--
    # on either side.
    return re.compile(
        rf"{name}(?:\s*\[[^\]\n]*\]|\s*(?:\.|->)\s*\w+)*\s*(?:[-+*/%&|^]|<<|>>)?=(?!=)"
        rf"|(?:\+\+|--)\s*{name}|{name}\s*(?:\+\+|--)")


def blank(match):
    return re.sub(r"[^\n]", " ", match.group(0))


def strip_comments_and_strings(text):
    """Comments and string literals (generated C that a test expects, say) become blanks, the
    line numbers staying as they were."""
    text = re.sub(r'R"([^(\s]*)\(.*?\)\1"', blank, text, flags=re.S)
    text = re.sub(r'"(?:\\.|[^"\\\n])*"', '""', text)
    text = re.sub(r"'(?:\\.|[^'\\\n])*'", "''", text)
    text = re.sub(r"/\*.*?\*/", blank, text, flags=re.S)
    return re.sub(r"//[^\n]*", "", text)


def find_writes(tests_dir, names):
    if not names:
        return []
    pattern = write_pattern(names)
    found = []
    for path in sorted(pathlib.Path(tests_dir).rglob("*")):
        if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
            continue
        text = strip_comments_and_strings(path.read_text(errors="replace"))
        for number, line in enumerate(text.splitlines(), 1):
            stripped = line.lstrip()
            # Declarations of the symbol (extern or a definition) are not writes.
            if stripped.startswith("extern ") or stripped.startswith("#"):
                continue
            for match in pattern.finditer(line):
                word = re.search(r"\w+", match.group(0).lstrip("+-"))
                found.append((path, number, word.group(0) if word else match.group(0)))
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build_dir")
    parser.add_argument("tests_dir")
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--limit")
    args = parser.parse_args()
    names = product_globals(args.build_dir)
    if not names:
        print(f"test_global_writes: no product archive under {args.build_dir}", file=sys.stderr)
        return 1
    writes = find_writes(args.tests_dir, names)
    if args.list:
        for path, number, name in writes:
            print(f"{path}:{number}: {name}")
    print(f"{len(writes)} direct writes to {len(names)} product globals in the tests")
    if args.limit:
        allowed = int(pathlib.Path(args.limit).read_text().split("#", 1)[0].split()[0])
        if len(writes) > allowed:
            print(f"test_global_writes: the tests write product globals directly {len(writes)} "
                  f"times, {allowed} allowed by {args.limit}: set the module up through its "
                  f"functions or its machine row instead", file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
