#!/usr/bin/env python3
"""Builds a BIOS module from a user's BIOS dump.

Checks the dump against the profile of its image in the toolchain's bios/ folder (size and
SHA-256), recompiles it with zandrel-bios, compiles the C with a small glue file into a shared
object that exports the four functions the game program loads, checks those exports, and
publishes the module at --out atomically. Every program runs from an argument vector. Progress
lines start with "dump:", "emit:", "compile:" and "self-check:"; the last is
"PSX_BIOS_MODULE_PUBLISHED <path>". Exit 0 only when the module was written.
"""
import argparse
import hashlib
import os
import re
import subprocess
import sys
import tempfile

try:
    import tomllib
except ImportError:  # pragma: no cover - Python before 3.11
    tomllib = None

MODULE_ABI = 2
CODEGEN_STAMP = 0xBE889571
ROM_SIZE = 524288
SAFE_STEM = re.compile(r"^[A-Za-z0-9_]{1,32}$")
EXPORTS = ("psx_bios_module_abi", "psx_bios_module_codegen_hash", "psx_bios_module_init",
           "psx_bios_module_backend")

GLUE_C = """/* The module interface around one recompiled BIOS image. */
#include "cpu_state.h"
#include "psx_bios_module.h"

extern const PsxBiosBackend %(stem)s_psx_bios_backend;

__attribute__((visibility("default"))) int psx_bios_module_abi(void) { return %(abi)d; }
__attribute__((visibility("default"))) uint32_t psx_bios_module_codegen_hash(void) { return 0x%(stamp)08Xu; }

/* The image's code reaches the runtime directly; the tables are only checked for their form. */
__attribute__((visibility("default"))) int psx_bios_module_init(const struct PsxOverlayCallbacks* callbacks,
                                                                const PsxBiosModuleHost* host) {
    return callbacks != 0 && host != 0 && host->size == PSX_BIOS_MODULE_HOST_SIZE;
}

__attribute__((visibility("default"))) const PsxBiosBackend* psx_bios_module_backend(void) {
    return &%(stem)s_psx_bios_backend;
}
"""


class BuildError(Exception):
    pass


def say(text):
    print(text, flush=True)


def run(argv, cwd):
    p = subprocess.run(argv, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, check=False)
    out = p.stdout.decode("utf-8", "replace")
    if p.returncode != 0:
        sys.stdout.write(out[-4000:])
        raise BuildError(f"{os.path.basename(argv[0])} exited {p.returncode}")
    return out


def exported_names(compiler, module):
    """The dynamic symbols a shared object defines, read with the compiler's own nm."""
    nm = os.path.join(os.path.dirname(compiler), "nm") if os.path.dirname(compiler) else "nm"
    if not os.path.exists(nm):
        nm = "nm"
    out = subprocess.run([nm, "-D", "--defined-only", module], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                         check=False)
    if out.returncode != 0:
        raise BuildError("cannot list the module's exports")
    return {line.split()[-1] for line in out.stdout.decode().splitlines() if line.split()}


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--dump", required=True)
    ap.add_argument("--toolchain", required=True)
    ap.add_argument("--stem", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--flavor", default="0")
    ap.add_argument("--compiler", choices=["gcc", "tcc"], default="gcc")
    ap.add_argument("--gcc")
    ap.add_argument("--tcc")
    args = ap.parse_args()
    try:
        if not SAFE_STEM.match(args.stem):
            raise BuildError(f"stem {args.stem!r} is not a plain image name")
        if tomllib is None:
            raise BuildError("this Python has no TOML reader (3.11 or later is needed)")
        with open(args.dump, "rb") as f:
            rom = f.read()
        if len(rom) != ROM_SIZE:
            raise BuildError(f"the dump is {len(rom)} bytes, not {ROM_SIZE}")
        sha = hashlib.sha256(rom).hexdigest()
        profile_path = os.path.join(args.toolchain, "bios", args.stem + ".toml")
        with open(profile_path, "rb") as f:
            profile = tomllib.load(f)
        want = str(profile.get("program", {}).get("image", {}).get("sha256", "")).lower()
        if want != sha:
            raise BuildError(f"the dump's SHA-256 {sha} is not the {args.stem} image of {profile_path}")
        say(f"dump: {args.stem} image recognised (SHA-256 {sha[:16]}…)")

        with tempfile.TemporaryDirectory(prefix="zandrel-bios-module-") as work:
            say("emit: recompiling the image with zandrel-bios")
            run([os.path.join(args.toolchain, "zandrel-bios"), "--config", profile_path, "--rom", args.dump,
                 "--out-dir", work], work)
            sources = [os.path.join(work, f"{args.stem}_full.c"), os.path.join(work, f"{args.stem}_dispatch.c")]
            for s in sources:
                if not os.path.exists(s):
                    raise BuildError(f"zandrel-bios wrote no {os.path.basename(s)}")
            glue = os.path.join(work, "module_glue.c")
            with open(glue, "w", encoding="utf-8") as f:
                f.write(GLUE_C % {"stem": args.stem, "abi": MODULE_ABI, "stamp": CODEGEN_STAMP})
            compiler = args.gcc or (args.tcc if args.compiler == "tcc" else None) or args.compiler
            built = os.path.join(work, "module.so")
            includes = []
            for sub in ("include", os.path.join("include", "codeload")):
                folder = os.path.join(args.toolchain, sub)
                if os.path.isdir(folder):
                    includes += ["-I", folder]
            say(f"compile: {os.path.basename(compiler)} over {len(sources)} generated files")
            run([compiler, "-shared", "-fPIC", "-O2", "-DPSX_BIOS_MODULE_BUILD", "-DPSX_ENABLE_BLOCK_CYCLES",
                 *includes, "-o", built, *sources, glue], work)
            missing = [name for name in EXPORTS if name not in exported_names(compiler, built)]
            if missing:
                raise BuildError("the module lacks " + ", ".join(missing))
            say("self-check: the module exports its four functions")
            folder = os.path.dirname(os.path.abspath(args.out))
            os.makedirs(folder, mode=0o755, exist_ok=True)
            fd, tmp = tempfile.mkstemp(prefix=".tmp-", dir=folder)
            try:
                with os.fdopen(fd, "wb") as out, open(built, "rb") as src:
                    out.write(src.read())
                    out.flush()
                    os.fsync(out.fileno())
                os.chmod(tmp, 0o644)
                os.replace(tmp, args.out)
            except BaseException:
                if os.path.exists(tmp):
                    os.unlink(tmp)
                raise
        say(f"PSX_BIOS_MODULE_PUBLISHED {args.out}")
        return 0
    except (OSError, ValueError, BuildError) as e:
        print(f"bios_module_build: {e}", file=sys.stderr, flush=True)
        return 1


if __name__ == "__main__":
    sys.exit(main())
