#!/usr/bin/env python3
"""The project tool: turns the user's disc into generated C (generate) and builds the game program
from it (rebuild). The game program's setup host runs it; it can be run by hand the same way.

  generate --project-root R --config game.toml --disc IMAGE [--bios DUMP] [--gen-marker NAME]
  rebuild  --project-root R --config game.toml --build-dir B --target T --exe-basename NAME
           [--jobs N] [--disc IMAGE] [--no-pgo | --force-pgo --pgo-video] [--prune-after WHAT]

With --json-progress every message is one compact JSON line ({"event":"phase"|"log"|"error"|
"result", ...}, "pct" a fraction from 0 to 1); otherwise plain lines. Exit codes: 0 done, 1 failed,
2 bad arguments, 3 the disc is not the one game.toml describes."""
import argparse
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import tomllib
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from disc_image import DiscError, DiscImage, boot_path  # noqa: E402

EXIT_FAILED = 1
EXIT_DISC = 3
BIOS_SIZE = 524288
# The CRC-32 of each retail BIOS this port recompiles, for a profile that does not carry its own
# ([program.image] crc32); a profile's sha256 is checked as well where it gives one.
KNOWN_BIOS_CRC32 = {"SCPH-1001": 0x37157331}


class Failure(Exception):
    def __init__(self, message, code=EXIT_FAILED):
        super().__init__(message)
        self.code = code


class Progress:
    def __init__(self, as_json):
        self.as_json = as_json

    def emit(self, event, **fields):
        if self.as_json:
            line = json.dumps({"event": event, **fields}, separators=(",", ":"), ensure_ascii=False)
        else:
            text = fields.get("message") or fields.get("phase") or ""
            line = f"{event}: {text}" if event in ("error", "result") else text
        sys.stdout.write(line + "\n")
        sys.stdout.flush()

    def phase(self, phase, message, pct=None):
        fields = {"phase": phase, "message": message}
        if pct is not None:
            fields["pct"] = round(max(0.0, min(1.0, pct)), 4)
        self.emit("phase", **fields)

    def log(self, message):
        self.emit("log", message=message)


def write_atomic(path, data):
    """Replaces path through a unique temporary file in its folder; an unchanged file is kept."""
    try:
        with open(path, "rb") as f:
            if f.read() == data:
                return
    except FileNotFoundError:
        pass
    folder = os.path.dirname(os.path.abspath(path))
    os.makedirs(folder, exist_ok=True)
    fd, tmp = tempfile.mkstemp(prefix="." + os.path.basename(path) + ".", dir=folder)
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
            f.flush()
            os.fsync(f.fileno())
        os.chmod(tmp, 0o644)
        os.replace(tmp, path)
    except BaseException:
        os.unlink(tmp)
        raise


def load_config(path):
    try:
        with open(path, "rb") as f:
            return tomllib.load(f)
    except FileNotFoundError:
        raise Failure(f"game configuration {path} does not exist", 2)
    except tomllib.TOMLDecodeError as e:
        raise Failure(f"game configuration {path} does not parse: {e}", 2)


def resolve(base, value):
    return value if os.path.isabs(value) else os.path.normpath(os.path.join(base, value))


def find_program(env_name, names, root):
    """A project program: the environment variable's file, else the first build folder under the
    project root that holds it."""
    value = os.environ.get(env_name, "")
    if value:
        if os.path.isfile(value) and os.access(value, os.X_OK):
            return value
        raise Failure(f"{env_name}={value} is not an executable file")
    for build in ("build/release", "build-release", "build", "build-ci"):
        for name in names:
            p = os.path.join(root, build, name)
            if os.path.isfile(p) and os.access(p, os.X_OK):
                return p
    return None


def run_logged(progress, argv, label, cwd=None, on_line=None):
    """Runs a program (argument vector, no shell); its lines go out as log events. The exit code
    and the last line."""
    proc = subprocess.Popen(argv, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    last = ""
    for raw in proc.stdout:
        line = raw.decode("utf-8", "replace").rstrip("\r\n")
        if not line:
            continue
        last = line
        if on_line and on_line(line):
            continue
        progress.log(f"{label}: {line}"[:400])
    return proc.wait(), last


def extract_boot_exe(progress, disc):
    progress.phase("extract", "Reading the disc…", 0.05)
    try:
        with DiscImage(disc) as image:
            cnf = image.read_file("SYSTEM.CNF")
            boot = boot_path(cnf)
            if not boot:
                raise Failure("the disc's SYSTEM.CNF has no BOOT line", EXIT_DISC)
            exe = image.read_file(boot)
    except DiscError as e:
        raise Failure(f"the disc cannot be read: {e}", EXIT_DISC)
    return boot, exe


def verify_exe(config, config_dir, boot, exe):
    game = config.get("game", {})
    want = game.get("exe", "")
    if not want:
        raise Failure("game.toml's [game] names no exe", 2)
    boot_name = re.split(r"[\\/]", boot)[-1]
    if boot_name.upper() != os.path.basename(want).upper():
        raise Failure(f"the disc boots {boot_name}, but game.toml expects {os.path.basename(want)}: "
                      "this is not the disc this port is made for", EXIT_DISC)
    if exe[:8] != b"PS-X EXE":
        raise Failure(f"the disc's boot file {boot_name} is no PS-X EXE", EXIT_DISC)
    expected = str(game.get("exe_sha256", "")).lower()
    if expected and hashlib.sha256(exe).hexdigest() != expected:
        raise Failure(f"the disc's {boot_name} is not the dump game.toml describes (SHA-256 differs)", EXIT_DISC)
    return resolve(config_dir, want)


def check_bios_dump(path, profile_path):
    """Refuses a dump that is not the BIOS its profile describes: size, CRC-32 and, where the
    profile gives one, SHA-256. Nothing is recompiled as a known BIOS on its size alone."""
    try:
        with open(profile_path, "rb") as f:
            program = tomllib.load(f).get("program", {})
    except (OSError, tomllib.TOMLDecodeError) as e:
        raise Failure(f"the BIOS profile {profile_path} cannot be read: {e}")
    bios_id = str(program.get("id", ""))
    image = program.get("image", {}) if isinstance(program.get("image"), dict) else {}
    want_crc = image.get("crc32", KNOWN_BIOS_CRC32.get(bios_id))
    if isinstance(want_crc, str):
        try:
            want_crc = int(want_crc, 16)
        except ValueError:
            raise Failure(f"the BIOS profile {profile_path} gives a CRC-32 that is not hexadecimal: {want_crc!r}")
    want_sha = str(image.get("sha256", "")).lower()
    if want_crc is None and not want_sha:
        raise Failure(f"the BIOS profile {profile_path} gives no CRC-32 or SHA-256 to check a dump against")
    try:
        with open(path, "rb") as f:
            data = f.read(BIOS_SIZE + 1)
    except OSError as e:
        raise Failure(f"the BIOS dump {path} cannot be read: {e.strerror}")
    if len(data) != BIOS_SIZE:
        raise Failure(f"the BIOS dump {path} is not {BIOS_SIZE} bytes: it is not a {bios_id} dump")
    crc = zlib.crc32(data) & 0xFFFFFFFF
    if want_crc is not None and crc != want_crc:
        raise Failure(f"the BIOS dump {path} is not a {bios_id} dump (CRC-32 0x{crc:08X}, "
                      f"{bios_id} has 0x{want_crc:08X})")
    if want_sha and hashlib.sha256(data).hexdigest() != want_sha:
        raise Failure(f"the BIOS dump {path} is not the {bios_id} dump its profile describes (SHA-256 differs)")


def cmd_generate(args, progress):
    root = os.path.abspath(args.project_root)
    config_path = os.path.abspath(args.config)
    config = load_config(config_path)
    config_dir = os.path.dirname(config_path)
    bios_profile = os.path.join(root, "bios", "SCPH1001.toml")
    if args.bios:
        check_bios_dump(args.bios, bios_profile)
    boot, exe = extract_boot_exe(progress, args.disc)
    progress.phase("verify", f"Checking {boot} against game.toml…", 0.1)
    exe_path = verify_exe(config, config_dir, boot, exe)
    write_atomic(exe_path, exe)
    progress.log(f"boot executable {boot} ({len(exe)} bytes) written to {exe_path}")

    recompiler = find_program("ZANDREL_GAME_RECOMPILER", ["recompiler/driver/zandrel-game"], root)
    if not recompiler:
        raise Failure("zandrel-game not found: build the project once (build-release/) or set ZANDREL_GAME_RECOMPILER")
    out_dir = resolve(config_dir, config.get("recompiler", {}).get("out_dir", "generated"))
    os.makedirs(out_dir, exist_ok=True)
    progress.phase("recompile", "Recompiling the game's code…", 0.15)
    code, last = run_logged(progress, [recompiler, "--config", config_path, "--project-root", root],
                            "zandrel-game", cwd=config_dir)
    if code != 0:
        raise Failure(f"zandrel-game failed (exit {code}): {last}")

    if args.bios:
        progress.phase("bios", "Recompiling your BIOS…", 0.6)
        bios_tool = find_program("ZANDREL_BIOS_RECOMPILER", ["bios_recompiler/zandrel-bios"], root)
        if not bios_tool:
            raise Failure("zandrel-bios not found: build the project once (build-release/) or set ZANDREL_BIOS_RECOMPILER")
        code, last = run_logged(progress, [bios_tool, "--config", bios_profile, "--rom", os.path.abspath(args.bios),
                                           "--out-dir", os.path.join(root, "generated")], "zandrel-bios", cwd=root)
        if code != 0:
            raise Failure(f"zandrel-bios failed (exit {code}): {last}")

    if args.gen_marker:
        marker = os.path.join(out_dir, args.gen_marker)
        if not os.path.isfile(marker):
            raise Failure(f"generate finished but {marker} was not written (the boot executable's name and the "
                          "port's generated file names disagree)")
    progress.phase("done", "Sources generated", 1.0)
    progress.emit("result", ok=True, generated=out_dir)
    return 0


def build_jobs(given):
    """The caller's job count: --jobs, else ZANDREL_BUILD_JOBS or CMAKE_BUILD_PARALLEL_LEVEL, else
    the processors this process may run on (never the build tool's own default)."""
    if given:
        return given
    for name in ("ZANDREL_BUILD_JOBS", "CMAKE_BUILD_PARALLEL_LEVEL"):
        value = os.environ.get(name, "")
        if value.isdigit() and int(value) > 0:
            return int(value)
    return len(os.sched_getaffinity(0)) or 1


def cmd_rebuild(args, progress):
    root = os.path.abspath(args.project_root)
    build = os.path.abspath(args.build_dir)
    if args.force_pgo:
        raise Failure("FMV profile-guided optimisation is not available in this project")
    cmake = shutil.which("cmake")
    if not cmake:
        raise Failure("cmake not found on PATH (install the portable toolchain step)")
    # A configure that never finished (no build files) is run again.
    configured = os.path.isfile(os.path.join(build, "CMakeCache.txt")) and any(
        os.path.isfile(os.path.join(build, f)) for f in ("build.ninja", "Makefile"))
    if not configured:
        progress.phase("configure", "Configuring the build…", 0.02)
        argv = [cmake, "-S", root, "-B", build, "-DCMAKE_BUILD_TYPE=Release", "-DZANDREL_BUILD_TESTS=OFF"]
        if shutil.which("ninja"):
            argv += ["-G", "Ninja"]
        if shutil.which("ccache"):
            argv += ["-DCMAKE_C_COMPILER_LAUNCHER=ccache", "-DCMAKE_CXX_COMPILER_LAUNCHER=ccache"]
        code, last = run_logged(progress, argv, "cmake")
        if code != 0:
            raise Failure(f"cmake configure failed (exit {code}): {last}")
    progress.phase("build", f"Building {args.target}…", 0.05)
    step = re.compile(r"^\[(\d+)/(\d+)\]")
    # Ninja counts again from 1 when the build re-runs cmake part way, so the
    # fraction shown only ever moves forward.
    shown = [0.05]

    def on_line(line):
        m = step.match(line)
        if not m:
            return False
        done, total = int(m.group(1)), int(m.group(2))
        shown[0] = max(shown[0], 0.05 + 0.9 * done / max(total, 1))
        progress.phase("build", line[:200], shown[0])
        return True

    argv = [cmake, "--build", build, "--target", args.target, "-j", str(build_jobs(args.jobs))]
    code, last = run_logged(progress, argv, "build", on_line=on_line)
    if code != 0:
        raise Failure(f"the build failed (exit {code}): {last}")
    name_file = os.path.join(build, f"zandrel_exe_name-{args.target}.txt")
    exe = os.path.join(build, args.exe_basename)
    if os.path.isfile(name_file):
        with open(name_file, encoding="utf-8") as f:
            exe = os.path.join(build, f.readline().strip() or args.exe_basename)
    if not os.path.isfile(exe):
        raise Failure(f"the build finished but {exe} is missing")
    progress.phase("done", "Build complete", 1.0)
    progress.emit("result", ok=True, exe=exe)
    return 0


def main(argv=None):
    ap = argparse.ArgumentParser(prog="zandrel_cli.py", description=__doc__.split("\n\n")[0])
    sub = ap.add_subparsers(dest="command", required=True)
    gen = sub.add_parser("generate", help="recompile the game (and a BIOS dump) from the user's disc")
    reb = sub.add_parser("rebuild", help="build the game program")
    for p in (gen, reb):
        p.add_argument("--project-root", required=True)
        p.add_argument("--config", required=True)
        p.add_argument("--json-progress", action="store_true")
    gen.add_argument("--disc", required=True)
    gen.add_argument("--bios")
    gen.add_argument("--gen-marker", help="file name the generated folder must hold afterwards")
    reb.add_argument("--build-dir", required=True)
    reb.add_argument("--target", required=True)
    reb.add_argument("--exe-basename", required=True)
    reb.add_argument("--disc")
    reb.add_argument("--jobs", type=int, help="build jobs (default: ZANDREL_BUILD_JOBS, "
                     "CMAKE_BUILD_PARALLEL_LEVEL, else the processors this process may use)")
    reb.add_argument("--no-pgo", action="store_true")
    reb.add_argument("--force-pgo", action="store_true")
    reb.add_argument("--pgo-video", action="store_true")
    reb.add_argument("--prune-after", help="accepted; build intermediates are kept so the next rebuild is incremental")
    args = ap.parse_args(argv)
    progress = Progress(args.json_progress)
    try:
        return cmd_generate(args, progress) if args.command == "generate" else cmd_rebuild(args, progress)
    except Failure as e:
        progress.emit("error", message=str(e))
        return e.code
    except OSError as e:
        progress.emit("error", message=f"{e.filename or ''}: {e.strerror}".strip(": "))
        return EXIT_FAILED


if __name__ == "__main__":
    sys.exit(main())
