#!/usr/bin/env python3
"""Turns captured overlay code into shards the game program loads.

Reads the capture file the game program writes (windows of RAM with the addresses the interpreter
entered), and for each window not yet in the cache: packs its bytes into a PS-X EXE, runs
zandrel-game --overlay over it with the entered addresses as seeds, compiles the C it writes with a
small glue file into a shared object that reaches the runtime only through the callback table the
loader hands it (psx_overlay_shard.h: no runtime symbol is left for the dynamic linker), and publishes the shared object and its manifest (.ranges,
with the CRC-32 of the guest bytes of every function and the SHA-256 of the shared object) into the
cache folder the runtime scans. Every program is run from an argument vector; nothing goes through
a shell. The last line is "PSX_SHARD_RESULT ok=N failed=N skipped=N"; the exit status is 0 when no
window failed.
"""
import argparse
import base64
import hashlib
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

try:
    import tomllib
except ImportError:  # pragma: no cover - Python before 3.11
    tomllib = None

OVERLAY_ABI = 27
CODEGEN_VERSION = 14
CODEGEN_STAMP = 0xBE889571
FLAVOR = 0
ARCH = "linux-x64"
SAFE_ID = re.compile(r"^[A-Za-z0-9._-]{1,63}$")

GLUE_C = """/* The shard interface around one zandrel-game overlay compile, and the shard's only way to the
 * runtime: the slots of the callback table overlay_init receives (psx_overlay_shard.h). */
#include "psx_runtime.h"

#if defined(__GNUC__) || defined(__clang__)
#define SHARD_EXPORT __attribute__((visibility("default")))
#define SHARD_LOCAL __attribute__((visibility("hidden")))
#else
#define SHARD_EXPORT
#define SHARD_LOCAL
#endif

static void* const* s_slots;

/* One pointer per runtime variable, set from its slot. */
#define SHARD_VARIABLE(slot, name) SHARD_LOCAL __typeof__(overlay_shard_##name) overlay_shard_##name;
PSX_OVERLAY_SHARD_VARIABLES(SHARD_VARIABLE)

/* One thunk per runtime function, calling its slot. */
#define SHARD_FUNCTION(slot, result, name, params, args) \\
    SHARD_LOCAL result(name) params { return ((result(*) params)s_slots[slot]) args; }
#define SHARD_PROCEDURE(slot, name, params, args) \\
    SHARD_LOCAL void(name) params { ((void(*) params)s_slots[slot]) args; }
PSX_OVERLAY_SHARD_FUNCTIONS(SHARD_FUNCTION)
PSX_OVERLAY_SHARD_PROCEDURES(SHARD_PROCEDURE)

SHARD_EXPORT unsigned overlay_abi(void);
unsigned overlay_abi(void) { return %du; }

SHARD_EXPORT void overlay_init(void* const* callbacks);
void overlay_init(void* const* callbacks) {
#define SHARD_TAKE(slot, name) overlay_shard_##name = (__typeof__(overlay_shard_##name))callbacks[slot];
    s_slots = callbacks;
    PSX_OVERLAY_SHARD_VARIABLES(SHARD_TAKE)
}

/* The generated code charges its cycles into the runtime's batch as it runs, so the shard holds
 * none back: folding the open batch is all a flush has to do. */
SHARD_EXPORT void overlay_flush_cycles(void);
void overlay_flush_cycles(void) { psx_cyc_batch_flush(); }
""" % OVERLAY_ABI


class ShardError(Exception):
    pass


def log(text):
    print(text, flush=True)


def game_identity(game_toml, recompiler):
    """The game id and the overlay configuration hash, as the runtime computes them."""
    if tomllib is None:
        raise ShardError("this Python has no TOML reader (3.11 or later is needed)")
    with open(game_toml, "rb") as f:
        doc = tomllib.load(f)
    game = doc.get("game") or doc.get("program") or {}
    game_id = str(game.get("id", ""))
    if not SAFE_ID.match(game_id) or game_id in (".", ".."):
        raise ShardError(f"game id {game_id!r} of {game_toml} is not a safe folder name")
    out = subprocess.run([recompiler, "--overlay-config-hash", game_toml], stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, check=False)
    text = out.stdout.decode("utf-8", "replace").strip()
    if out.returncode != 0 or not re.fullmatch(r"[0-9a-f]{8}", text):
        raise ShardError(f"zandrel-game --overlay-config-hash failed: {text}")
    return game_id, int(text, 16)


def tag_folder(out_dir, game_id, tier, config_hash):
    tag = "cg%d_%08x_gc%08x_f%u" % (CODEGEN_VERSION, CODEGEN_STAMP, config_hash, FLAVOR)
    return os.path.join(out_dir, game_id, tier, ARCH, tag)


def pack_exe(load_addr, data):
    """A PS-X EXE whose text is the window's bytes at its load address."""
    size = (len(data) + 2047) // 2048 * 2048
    header = bytearray(2048)
    header[0:8] = b"PS-X EXE"
    struct.pack_into("<5I", header, 0x10, load_addr, 0, load_addr, size, 0)
    struct.pack_into("<5I", header, 0x24, 0, 0, 0, 0x801FFFF0, 0)
    region = b"Zandrel overlay capture"
    header[0x4C:0x4C + len(region)] = region
    return bytes(header) + data + bytes(size - len(data))


def read_ranges(path):
    """The F and R lines of zandrel-game's code-range manifest: [(entry, [(lo, len), ...])]."""
    funcs = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            parts = line.split()
            if not parts or parts[0].startswith("#"):
                continue
            if parts[0] == "F" and len(parts) >= 2:
                funcs.append((int(parts[1], 16), []))
            elif parts[0] == "R" and len(parts) >= 3 and funcs:
                funcs[-1][1].append((int(parts[1], 16), int(parts[2], 16)))
    return funcs


def write_atomic(path, data, mode=0o644):
    folder = os.path.dirname(path)
    fd, tmp = tempfile.mkstemp(prefix=".tmp-", dir=folder)
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
            f.flush()
            os.fsync(f.fileno())
        os.chmod(tmp, mode)
        os.replace(tmp, path)
    except BaseException:
        if os.path.exists(tmp):
            os.unlink(tmp)
        raise


def _hex_text(value):
    return isinstance(value, str) and re.fullmatch(r"(0[xX])?[0-9A-Fa-f]{1,8}", value) is not None


# Each member of a capture window: whether a value is acceptable, and what it must be.
WINDOW_MEMBERS = (
    ("load_addr", True, _hex_text, "a hexadecimal address text"),
    ("bytes_b64", True, lambda v: isinstance(v, str), "a base64 text"),
    ("guard_bytes", False, lambda v: isinstance(v, int) and not isinstance(v, bool) and v >= 0,
     "a non-negative whole number"),
    ("dispatch_entry_pcs", False, lambda v: isinstance(v, list) and all(_hex_text(a) for a in v),
     "a list of hexadecimal address texts"),
)


def check_windows(path, windows):
    """Refuses a capture list whose windows are not what the game program writes, naming the
    first window and member that is wrong."""
    if not isinstance(windows, list):
        raise ShardError(f"{path} is not a capture list")
    for i, window in enumerate(windows):
        if not isinstance(window, dict):
            raise ShardError(f"{path}: window {i} is {type(window).__name__}, not an object")
        for name, required, valid, what in WINDOW_MEMBERS:
            if name not in window:
                if required:
                    raise ShardError(f"{path}: window {i} has no {name}")
                continue
            if not valid(window[name]):
                raise ShardError(f"{path}: window {i}: {name} is {window[name]!r}, not {what}")


def compile_window(window, args, folder, work):
    load_addr = int(window["load_addr"], 16)
    data = base64.b64decode(window["bytes_b64"])
    guard = int(window.get("guard_bytes", 0))
    code = data[:len(data) - guard] if guard else data
    entries = sorted({int(a, 16) for a in window.get("dispatch_entry_pcs", [])})
    entries = [e for e in entries if load_addr <= e < load_addr + len(code)]
    if not entries:
        return "skipped", None
    region = load_addr & 0x1FFFFFFF
    name = "%08X_%08X.so" % (region, zlib.crc32(code) & 0xFFFFFFFF)
    shard = os.path.join(folder, name)
    if os.path.exists(shard) and os.path.exists(shard[:-3] + ".ranges"):
        return "skipped", shard

    stem = "ovl_%08X" % region
    exe = os.path.join(work, stem + ".exe")
    with open(exe, "wb") as f:
        f.write(pack_exe(load_addr, data))
    seeds = os.path.join(work, stem + "_seeds.txt")
    with open(seeds, "w", encoding="utf-8") as f:
        f.write("".join("0x%08X\n" % e for e in entries))
    gen = os.path.join(work, stem)
    os.makedirs(gen, exist_ok=True)
    env = dict(os.environ)
    env["PSX_CPS"] = "1" if args.cps else "0"
    run = subprocess.run([args.recompiler, exe, "--seeds", seeds, "--out-dir", gen, "--overlay",
                          "--project-root", args.project_root],
                         cwd=work, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, check=False)
    if run.returncode != 0:
        sys.stdout.write(run.stdout.decode("utf-8", "replace")[-4000:])
        raise ShardError(f"zandrel-game failed on the window at 0x{load_addr:08X} (exit {run.returncode})")
    full_c = os.path.join(gen, stem + ".exe_full.c")
    funcs = read_ranges(os.path.join(gen, stem + ".exe_full.ranges"))

    records = []
    for entry, ranges in funcs:
        if not ranges or (entry & 0xE0000000) != 0x80000000:
            continue
        crc = 0
        inside = True
        for lo, length in ranges:
            off = lo - load_addr
            if off < 0 or off + length > len(data):
                inside = False
                break
            crc = zlib.crc32(data[off:off + length], crc)
        if inside:
            records.append((entry, crc & 0xFFFFFFFF, ranges))
    if not records:
        return "skipped", None

    glue = os.path.join(work, stem + "_glue.c")
    with open(glue, "w", encoding="utf-8") as f:
        f.write(GLUE_C)
    built = os.path.join(work, stem + ".so")
    compiler = args.gcc or (args.tcc if args.compiler == "tcc" else None) or args.compiler
    # Every source sees psx_overlay_shard.h first, so the runtime's variables are reached through
    # the callback table; -Bsymbolic binds the shard's own thunks before anything the program
    # exports (tcc does not hide them).
    command = [compiler, "-shared", "-fPIC", "-O2", "-DPSX_ENABLE_BLOCK_CYCLES", "-DPSX_OVERLAY_SHARD",
               "-include", "psx_overlay_shard.h", "-Wl,-Bsymbolic", "-I", args.runtime_include]
    for extra in args.include or []:
        command += ["-I", extra]
    command += ["-o", built, full_c, glue]
    cc = subprocess.run(command, cwd=work, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, check=False)
    if cc.returncode != 0:
        sys.stdout.write(cc.stdout.decode("utf-8", "replace")[-4000:])
        raise ShardError(f"{os.path.basename(compiler)} failed on the window at 0x{load_addr:08X}")
    with open(built, "rb") as f:
        blob = f.read()

    lines = ["# zandrel shard manifest: functions, CRC-32 of their guest bytes, their ranges",
             "# zandrel shard sha256 " + hashlib.sha256(blob).hexdigest(),
             "# zandrel overlay provenance hosted-v1"]
    for entry, crc, ranges in records:
        lines.append("F %08X %08X" % (entry, crc))
        lines += ["R %08X %08X" % (lo, length) for lo, length in ranges]
    os.makedirs(folder, mode=0o755, exist_ok=True)
    # The shared object first, then the manifest that names its digest: a reader that sees the
    # manifest always finds the object it describes.
    write_atomic(shard, blob)
    write_atomic(shard[:-3] + ".ranges", ("\n".join(lines) + "\n").encode("ascii"))
    log(f"compile: published {shard} ({len(records)} function(s))")
    return "ok", shard


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--captures", required=True)
    ap.add_argument("--game-toml", required=True)
    ap.add_argument("--recompiler", required=True)
    ap.add_argument("--runtime-include", required=True)
    ap.add_argument("--include", action="append", help="a further header folder")
    ap.add_argument("--project-root", required=True)
    ap.add_argument("--out-dir", required=True)
    ap.add_argument("--cps", action="store_true")
    ap.add_argument("--compiler", choices=["gcc", "tcc"], default="gcc")
    ap.add_argument("--gcc")
    ap.add_argument("--tcc")
    args = ap.parse_args()
    # The recompiler runs in a work folder of its own: every path is taken whole from here.
    for name in ("captures", "game_toml", "recompiler", "runtime_include", "project_root", "out_dir"):
        setattr(args, name, os.path.abspath(getattr(args, name)))
    args.include = [os.path.abspath(i) for i in (args.include or [])]

    ok = failed = skipped = 0
    try:
        with open(args.captures, encoding="utf-8") as f:
            windows = json.load(f)
        check_windows(args.captures, windows)
        game_id, config_hash = game_identity(args.game_toml, args.recompiler)
    except (OSError, ValueError, ShardError) as e:
        print(f"compile_overlays: {e}", file=sys.stderr)
        print("PSX_SHARD_RESULT ok=0 failed=1 skipped=0", flush=True)
        return 1
    folder = tag_folder(args.out_dir, game_id, args.compiler, config_hash)
    with tempfile.TemporaryDirectory(prefix="zandrel-ovl-") as work:
        for window in windows:
            try:
                outcome, _ = compile_window(window, args, folder, work)
            except (OSError, ValueError, KeyError, ShardError) as e:
                print(f"compile_overlays: {e}", file=sys.stderr)
                outcome = "failed"
            if outcome == "ok":
                ok += 1
            elif outcome == "failed":
                failed += 1
            else:
                skipped += 1
    print(f"PSX_SHARD_RESULT ok={ok} failed={failed} skipped={skipped}", flush=True)
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
