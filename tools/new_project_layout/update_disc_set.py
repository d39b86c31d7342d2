#!/usr/bin/env python3
"""Records a multi-disc set in game.toml: writes `discs = [...]` under [game] (replacing an earlier
discs array there), leaving every other line as it was. The file is replaced atomically.

  update_disc_set.py --game-toml FILE DISC1 DISC2 [...]

Exit 0 done, 1 the file cannot be updated, 2 bad arguments (a missing disc image among them)."""
import argparse
import os
import sys
import tempfile


def toml_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--game-toml", required=True)
    ap.add_argument("discs", nargs="+")
    args = ap.parse_args()
    for d in args.discs:
        if not os.path.isfile(d) or "\n" in d or "\r" in d:
            print(f"update_disc_set: {d!r} is not a disc image file", file=sys.stderr)
            return 2
    try:
        with open(args.game_toml, encoding="utf-8") as f:
            lines = f.read().splitlines(keepends=True)
    except OSError as e:
        print(f"update_disc_set: cannot read {args.game_toml}: {e.strerror}", file=sys.stderr)
        return 1
    new_line = "discs = [" + ", ".join(toml_string(os.path.abspath(d)) for d in args.discs) + "]\n"
    if lines and not lines[-1].endswith("\n"):
        lines[-1] += "\n"  # a last line without its line feed keeps its own line
    out, table, placed, skipping = [], None, False, False
    for line in lines:
        stripped = line.strip()
        if skipping:
            if "]" in stripped.split("#")[0]:
                skipping = False
            continue
        if stripped.startswith("["):
            if table == "game" and not placed:
                out.append(new_line)
                placed = True
            table = stripped.strip("[]").strip()
        elif table == "game" and stripped.startswith("discs") and stripped[5:].lstrip().startswith("="):
            if not placed:
                out.append(new_line)
                placed = True
            skipping = "]" not in stripped.split("#")[0]
            continue
        out.append(line)
    if not placed:
        if table == "game":
            out.append(new_line)
        else:
            out.append("\n[game]\n" + new_line)
    folder = os.path.dirname(os.path.abspath(args.game_toml))
    fd, tmp = tempfile.mkstemp(prefix=".game.toml.", dir=folder)
    try:
        with os.fdopen(fd, "w", encoding="utf-8") as f:
            f.writelines(out)
            f.flush()
            os.fsync(f.fileno())
        os.chmod(tmp, 0o644)
        os.replace(tmp, args.game_toml)
    except OSError as e:
        os.unlink(tmp)
        print(f"update_disc_set: cannot write {args.game_toml}: {e.strerror}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
