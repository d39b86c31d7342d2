#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (build/fuzz), gathers each target's seeds from the
# build's own outputs (guest EXEs, the test disc as BIN/CUE/CHD, the open BIOS's profile and
# seeds, the project's TOML files, a fresh memory card and machine-state sections), and runs every
# target over its corpus in parallel.
#
#   scripts/fuzz.sh                    # every target for 10 minutes
#   scripts/fuzz.sh --seconds 5        # the short run of the test command
#   scripts/fuzz.sh --seconds 60 iso9660 memcard
#
# The corpus grows in build/fuzz/corpus/<target>; a finding is written to
# build/fuzz/artifacts/<target>-crash-... (or -timeout-, -leak-, -oom-) and the script exits 1.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

seconds=600
jobs="$(nproc 2>/dev/null || echo 4)"
targets=()
while (($#)); do
  case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    -h|--help) sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "fuzz: unknown option $1" >&2; exit 1 ;;
    *) targets+=("$1"); shift ;;
  esac
done

build="${ZANDREL_FUZZ_BUILD_DIR:-$root/build/fuzz}"
command -v clang >/dev/null || { echo "fuzz: clang not found (scripts/install_deps.sh installs it)" >&2; exit 1; }
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZANDREL_FUZZ=ON >/dev/null
cmake --build "$build" -j "$jobs" --target fuzz_all guest_hello guest_disc_hello_disc openbios_rom

if ((${#targets[@]} == 0)); then
  mapfile -t targets < <(sed 's/^fuzz_//' "$build/fuzz_targets.txt" | grep -v '^$')
fi

seeds="$build/seeds"
# The targets write each input to a scratch file, and the stores among them replace files
# atomically (fsync'd): in memory (/dev/shm) when there is one, so a busy disc does not turn a
# run into a timeout.
scratch="$(mktemp -d /dev/shm/zandrel-fuzz.XXXXXX 2>/dev/null || true)"
[ -n "$scratch" ] || scratch="$build/tmp"
rm -rf "$seeds" "$build/tmp"
mkdir -p "$build/corpus" "$build/artifacts" "$scratch"
for t in "${targets[@]}"; do mkdir -p "$seeds/$t" "$build/corpus/$t"; done
seed() { local t="$1"; shift; [ -d "$seeds/$t" ] && cp "$@" "$seeds/$t/" 2>/dev/null || true; }

guest="$build/guest"
seed exe "$guest"/*.exe
seed cue_sheet "$guest"/hello_disc.cue
seed chd "$guest"/hello_disc.chd
seed game_toml "$root/demo/game.toml" "$root/tests/host_blackbox"/*.toml
seed bios_profile "$root/bios/SCPH1001.toml" "$build/bios/OpenBIOS.toml"
seed game_seeds "$root/demo/seeds.txt" "$root/tests/host_blackbox/guest/seeds.txt"
seed bios_seeds "$root/bios/SCPH1001_seeds.json" "$build/bios/seeds.json"
seed mod_manifest "$root/tests/fuzz/seeds/mod_manifest.toml"
seed binding_ini "$root/tests/fuzz/seeds/binding_ini.ini" "$root/tests/launcher/golden"/*.ini
seed shard_manifest "$root/tests/fuzz/seeds/shard_manifest.ranges"
seed toolchain_meta "$root/tests/fuzz/seeds/toolchain_meta.json"
[ -d "$seeds/mod_state" ] && printf 'format_version = 2\n\n[[package]]\nid = "seed"\nversion = "1.0.0"\nenabled = true\n[package.values]\n"a.b" = "x\\n"\n\n[[feature]]\npackage_id = "seed"\nid = "f"\nenabled = false\n[feature.resources]\nfile = "/x"\n' >"$seeds/mod_state/state.toml" || true
find "$root" -path "$root/build" -prune -o \( -name 'settings*.toml' -o -name '*settings.toml' \) -print0 |
  xargs -0 -r cp -t "$seeds/settings_toml/" 2>/dev/null || true
find "$root" -path "$root/build" -prune -o -name '*options*.toml' -print0 |
  xargs -0 -r cp -t "$seeds/game_options/" 2>/dev/null || true
python3 - "$guest/hello_disc.bin" "$seeds" "$build/bios/openbios.bin" <<'EOF'
# The test disc as the disc targets read it: whole (raw, and cooked), its ISO9660 sectors alone,
# and its CUE sheet naming the track file the CUE target writes.
import os, sys
raw = open(sys.argv[1], "rb").read()
out = sys.argv[2]
cooked = b"".join(raw[i + 24:i + 24 + 2048] for i in range(0, len(raw) - 2351, 2352))
def put(target, name, data):
    if os.path.isdir(os.path.join(out, target)):
        open(os.path.join(out, target, name), "wb").write(data)
put("disc_image", "raw.bin", b"\x00" + raw)
put("disc_image", "cooked.iso", b"\x01" + cooked)
put("iso9660", "volume", cooked[16 * 2048:24 * 2048])
put("bios_rom", "openbios_head", open(sys.argv[3], "rb").read()[:65536])
put("cue_sheet", "two_tracks.cue", b'FILE "track01.bin" BINARY\r\n  TRACK 01 MODE2/2352\r\n    INDEX 01 00:00:00\r\n'
    b'FILE "track02.bin" BINARY\r\n  TRACK 02 AUDIO\r\n    PREGAP 00:02:00\r\n    INDEX 01 00:00:00\r\n')
EOF
for t in memcard savestate_section; do
  if [ -d "$seeds/$t" ]; then
    ZANDREL_FUZZ_SEEDS_OUT="$seeds/$t" TMPDIR="$scratch" "$build/tests/fuzz/fuzz_$t" -runs=0 >/dev/null 2>&1
  fi
done

# Inputs as large as the test disc for the whole-image target; the readers' own sizes elsewhere.
max_len() {
  case "$1" in
    disc_image|chd) echo 1200000 ;;
    savestate_section) echo 2200000 ;;
    memcard) echo 140000 ;;
    *) echo 65536 ;;
  esac
}

run_one() {
  local t="$1" log="$build/artifacts/$1.log"
  if ! TMPDIR="$scratch" "$build/tests/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=30 \
      -rss_limit_mb=3072 -max_len="$(max_len "$t")" -print_final_stats=1 \
      -artifact_prefix="$build/artifacts/$t-" "$build/corpus/$t" "$seeds/$t" >"$log" 2>&1; then
    echo "fuzz: $t found a fault: see $log" >&2
    grep -m1 -E "^==[0-9]+==ERROR|runtime error|ALARM|Test unit written" "$log" >&2 || true
    return 1
  fi
  echo "fuzz: $t: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$') runs, nothing found"
}
export -f run_one max_len
export build seeds seconds scratch

failed=0
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one {}' || failed=1
rm -rf "$scratch"
exit "$failed"
