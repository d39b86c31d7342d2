// The mod runtime's lifecycle: start-up loads the catalogue and selections, a commit resolves and
// checks one plan for the disc about to be mounted, the first dispatch of the entry point applies
// the plan's guarded writes to the boot executable in RAM, state loads re-apply them, and the
// plan's plug-ins run at activation and at every VBlank.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "mod_runtime_state.h"
#include "cpu_state.h"
#include "psx_dirty_ram.h"
#include "psx_dispatch_hook_gate.h"
#include "psx_memory.h"

namespace fs = std::filesystem;

namespace ZandrelV4 {

namespace {

void set_error(std::string* error, const std::string& text) {
  if (error) *error = text;
}

// The dispatch hook has work only while the plan's main-executable writes wait for the entry point.
void sync_dispatch_gate(const RuntimeMods& mods) {
  // Call this after a change to initialized or main_writes_settled. The gate keeps its own copy of
  // the answer, so without the call it could stay idle while writes are still waiting.
  psx_dispatch_hook_set_idle(PSX_DISPATCH_HOOK_MODS, !mods.initialized || mods.main_writes_settled);
}

void reset(RuntimeMods& mods) {
  mods.manager.set_root({});
  // The table goes before the plan because its entries hold pointers into plan.plugins, which the
  // next line destroys.
  clear_function_entry_hooks();
  mods.plan = ModResolution{};
  mods.last_resolution = ModResolution{};
  mods.raw_sector_writes.clear();
  mods.user_sector_writes.clear();
  mods.raw_sector_overlays.clear();
  mods.user_sector_overlays.clear();
  mods.saved_selections.clear();
  mods.game_id.clear();
  mods.last_error.clear();
  mods.save_failure.clear();
  mods.exe_sha256.clear();
  mods.disc_sha256.clear();
  mods.disc_path.clear();
  mods.effective_disc_path.clear();
  mods.entry_pc = 0;
  mods.initialized = false;
  mods.main_writes_settled = false;
  mods.main_writes_refused = false;
  mods.disc_patches_enabled = false;
  mods.disc_plan_rejected = false;
  mods.current_plugin = nullptr;
  sync_dispatch_gate(mods);
}

void store_bytes(uint32_t address, const ModBytes& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i)
    psx_host_write_byte(address + static_cast<uint32_t>(i), bytes[i]);
  // The patched bytes may be code, so the range is reported as changed executable memory. The mask
  // turns a segment address into a physical one: 0x80010000 becomes 0x00010000.
  dirty_ram_mark_executable_range(address & 0x1FFFFFFFu, static_cast<uint32_t>(bytes.size()));
}

// With fields present, only their bytes are stored and replace is ignored, so the gaps between
// fields keep what RAM holds. A write at 0x80010000 with one two-byte field at offset 4 touches
// just 0x80010004 and 0x80010005.
void apply_main_write(const ModResolution::Write& w) {
  const uint32_t base = static_cast<uint32_t>(w.offset);
  if (w.fields.empty()) {
    store_bytes(base, w.replace);
    return;
  }
  for (const ModResolution::Write::Field& f : w.fields)
    store_bytes(base + static_cast<uint32_t>(f.offset), f.bytes);
}

// Appends to the table without emptying it, so the caller clears it first. The entries point at
// elements of mods.plan.plugins, so the plan must not be replaced or its plug-in list changed
// while the table is filled.
void build_function_entry_hooks(RuntimeMods& mods) {
  std::vector<ActiveFunctionEntryHook>& table = active_function_entry_hooks();
  if (!mods.initialized || !mods.plan.ok) return;
  for (const ModResolution::Plugin& plugin : mods.plan.plugins)
    for (const ModFunctionEntryHook& hook : mod_function_entry_hooks(plugin.id))
      table.push_back({hook.address & 0x1FFFFFFFu, hook.entry, hook.filter, &plugin});
  // The stable sort groups hooks by address and keeps hooks on the same address in plan order,
  // then in the order their plug-in listed them.
  std::stable_sort(table.begin(), table.end(),
                   [](const ActiveFunctionEntryHook& a, const ActiveFunctionEntryHook& b) {
                     return a.address < b.address;
                   });
  g_psx_mod_function_entry_hooks = static_cast<int>(table.size());
}

}  // namespace

// A failure returns before initialized is set, which leaves the runtime switched off: dispatch and
// state-load calls then do nothing, and a commit reports success without resolving a plan.
bool mod_runtime_initialize(const fs::path& mods_root, const std::string& game_id,
                            uint32_t entry_pc, const fs::path& exe_path, std::string* error,
                            const fs::path& state_read, const fs::path& state_write) {
  RuntimeMods& mods = state();
  reset(mods);
  mods.manager.set_root(mods_root);
  mods.manager.state_read = state_read;
  mods.manager.state_write = state_write;
  mods.game_id = game_id;
  // Stored without segment bits, because the dispatch check masks the program counter the same way
  // before comparing.
  mods.entry_pc = entry_pc & 0x1FFFFFFFu;
  if (!mods.manager.scan(&mods.last_error) || !mods.manager.load_state(&mods.last_error)) {
    set_error(error, mods.last_error);
    return false;
  }
  // The baseline that a commit compares against to decide whether the selections need saving.
  mods.saved_selections = mods.manager.selections;
  for (const std::string& problem : mods.manager.manifest_problems)
    std::fprintf(stderr, "zandrel: mod manifest ignored: %s\n", problem.c_str());
  for (const std::string& id : mods.manager.dormant_selections())
    std::printf("zandrel: mod selection kept but inactive: %s is not in this build's mod catalog\n",
                id.c_str());
  // An unreadable executable does not stop start-up. Its hash stays empty, which is what resolve
  // then receives, and the error text is dropped so that it does not linger as the runtime's last
  // error.
  if (!sha256_file(exe_path, mods.exe_sha256, mods.last_error)) {
    mods.exe_sha256.clear();
    mods.last_error.clear();
  }
  mods.initialized = true;
  sync_dispatch_gate(mods);
  return true;
}

// Works on a local result and installs it only after resolution, overlay checks and the derived
// disc have succeeded. On failure the installed plan, the hook table and the effective disc path
// are not reassigned here, while last_resolution, last_error and the disc hash may already be new.
bool mod_runtime_commit(const fs::path& disc_path, std::string* error) {
  RuntimeMods& mods = state();
  if (!mods.initialized) return true;
  // Hashing reads the image, so the hash is kept for as long as the path stays the same. An image
  // that cannot be read gets an empty hash and does not fail the commit at this step.
  if (disc_path != mods.disc_path) {
    std::string hex, ignored;
    if (!sha256_file(disc_path, hex, ignored)) hex.clear();
    mods.disc_path = disc_path;
    mods.disc_sha256 = hex;
  }
  ModResolution result = mods.manager.resolve(mods.game_id, mods.exe_sha256, mods.disc_sha256);
  // Copied before the ok test so that a failed resolution is kept too; result itself is moved into
  // the plan later.
  mods.last_resolution = result;
  for (const ModResolution::ImplicitFeature& f : result.implicit_features)
    std::printf("zandrel: mod feature %s/%s activated implicitly (required by %s/%s)\n",
                f.package.c_str(), f.feature.c_str(), f.required_by_package.c_str(),
                f.required_by_feature.c_str());
  if (!result.ok) {
    mods.last_error.clear();
    for (size_t i = 0; i < result.errors.size(); ++i)
      mods.last_error += (i ? "\n" : "") + result.errors[i];
    set_error(error, mods.last_error);
    return false;
  }
  // Compares the disc bytes an overlay would cover with the stock hash it was made for, before a
  // derived disc is built. An overlay without an expected hash skips this check.
  for (const ModResolution::Overlay& o : result.overlays) {
    if (o.expected_sha256.empty()) continue;
    std::string hex, range_error;
    if (!sha256_disc_range(mods.disc_path, o.target, o.offset, o.bytes.size(), hex, range_error) ||
        hex != o.expected_sha256) {
      // A range error explains why the bytes could not be hashed and takes precedence; the
      // checksum text is for when no such reason was given.
      mods.last_error = !range_error.empty()
                            ? range_error
                            : o.package + "/" + o.feature + ": stock overlay range checksum failed";
      set_error(error, mods.last_error);
      return false;
    }
  }
  fs::path derived;
  if (!materialize_derived_disc(mods, result, derived, mods.last_error)) {
    set_error(error, mods.last_error);
    return false;
  }
  // A selection that cannot be saved still holds for this run: the failure is said, and the
  // next commit tries the save again.
  mods.save_failure.clear();
  if (mods.manager.selections != mods.saved_selections) {
    std::string why;
    if (mods.manager.save_state(&why)) {
      // Moves only after a successful save. After a failed one the old baseline still differs from
      // the selections, and that difference triggers the retry.
      mods.saved_selections = mods.manager.selections;
    } else {
      mods.save_failure =
          "The mod selection could not be saved (" + why + "); it holds for this run only.";
      std::fprintf(stderr, "zandrel: %s\n", mods.save_failure.c_str());
    }
  }
  // The hooks point into the outgoing plan, so they go before it is overwritten. The table then
  // stays empty until mod_runtime_activate_plugins fills it from the new plan.
  clear_function_entry_hooks();
  mods.plan = std::move(result);
  // Must follow the move, since the indexes store positions in mods.plan's own lists.
  rebuild_sector_indexes(mods);
  mods.effective_disc_path = derived;
  // Reopens the one-time application, so the next dispatch of the entry point checks and writes
  // the new plan. A refusal of the previous plan does not carry over to this one.
  mods.main_writes_settled = false;
  sync_dispatch_gate(mods);
  mods.main_writes_refused = false;
  mods.last_error.clear();
  return true;
}

// Drops the plan and what was derived from it but keeps the manager, its selections and the
// hashes, so a later commit can resolve again without a new start-up. The next entry-point
// dispatch finds no writes and merely settles.
bool mod_runtime_clear_for_netplay(std::string* error) {
  if (error) error->clear();
  RuntimeMods& mods = state();
  if (!mods.initialized) return true;
  clear_function_entry_hooks();
  mods.plan = ModResolution{};
  mods.last_resolution = ModResolution{};
  mods.raw_sector_writes.clear();
  mods.user_sector_writes.clear();
  mods.raw_sector_overlays.clear();
  mods.user_sector_overlays.clear();
  mods.effective_disc_path.clear();
  mods.main_writes_settled = false;
  sync_dispatch_gate(mods);
  mods.main_writes_refused = false;
  mods.disc_patches_enabled = false;
  mods.disc_plan_rejected = false;
  mods.last_error.clear();
  std::printf("zandrel: mods cleared for netplay (vanilla session)\n");
  return true;
}

}  // namespace ZandrelV4

using namespace ZandrelV4;

extern "C" void mod_runtime_on_dispatch(uint32_t pc) {
  RuntimeMods& mods = state();
  // Masking makes segment aliases equal: 0x80010000 and 0xA0010000 both compare as 0x00010000.
  if (!mods.initialized || mods.main_writes_settled || (pc & 0x1FFFFFFFu) != mods.entry_pc) return;
  // Settled before the guard runs, so the attempt happens once whether the plan is applied or
  // refused.
  mods.main_writes_settled = true;
  sync_dispatch_gate(mods);
  // Checks the expected bytes of all main-executable writes before the second loop stores
  // anything, so a mismatch in the last write cannot leave earlier ones half applied. For this
  // target, offset is the guest address itself.
  for (const ModResolution::Write& w : mods.plan.writes) {
    if (w.target != ModTargetMainExe) continue;
    for (size_t i = 0; i < w.expected.size(); ++i) {
      const uint32_t address = static_cast<uint32_t>(w.offset) + static_cast<uint32_t>(i);
      if (psx_read_byte(address) != w.expected[i]) {
        std::fprintf(stderr,
                     "zandrel: mod plan %s rejected at 0x%08X (expected-byte guard failed; booting "
                     "unmodified)\n",
                     mods.plan.fingerprint.c_str(), address);
        // Tells a refusal apart from a finished application, since both leave main_writes_settled
        // true; state loads test this flag.
        mods.main_writes_refused = true;
        return;
      }
    }
  }
  for (const ModResolution::Write& w : mods.plan.writes)
    if (w.target == ModTargetMainExe) apply_main_write(w);
  if (!mods.plan.writes.empty())
    std::printf("zandrel: applied mod plan %s\n", mods.plan.fingerprint.c_str());
}

// A plan refused at the entry point stays refused; otherwise the guard is checked again against
// the loaded memory (a byte may already carry the patch) whether or not the entry point has been
// dispatched. A state the guard refuses is left as loaded, and the entry point checks the plan
// again when the game reaches it (a state from before the boot executable was loaded, a game
// that restarts itself).
extern "C" void mod_runtime_on_savestate_loaded(void) {
  RuntimeMods& mods = state();
  if (!mods.initialized || !mods.plan.ok || mods.main_writes_refused) return;
  // Holds the final patched value of each byte. Writes are noted in plan order, the order they are
  // applied in, so where two overlap the later value wins, just as it does in RAM.
  std::map<uint32_t, uint8_t> patched;
  auto note = [&](uint32_t base, const ModBytes& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) patched[base + static_cast<uint32_t>(i)] = bytes[i];
  };
  size_t main_writes = 0;
  for (const ModResolution::Write& w : mods.plan.writes) {
    if (w.target != ModTargetMainExe) continue;
    ++main_writes;
    const uint32_t base = static_cast<uint32_t>(w.offset);
    // Must follow the same choice as apply_main_write, or the map would accept bytes the plan does
    // not store.
    if (w.fields.empty()) note(base, w.replace);
    for (const ModResolution::Write::Field& f : w.fields)
      note(base + static_cast<uint32_t>(f.offset), f.bytes);
  }
  for (const ModResolution::Write& w : mods.plan.writes) {
    if (w.target != ModTargetMainExe) continue;
    for (size_t i = 0; i < w.expected.size(); ++i) {
      const uint32_t address = static_cast<uint32_t>(w.offset) + static_cast<uint32_t>(i);
      const uint8_t got = psx_read_byte(address);
      const auto p = patched.find(address);
      // A byte passes if it is stock or already patched. With 0x10 expected and 0x24 patched, a
      // loaded 0x10 or 0x24 is accepted and 0x33 is refused. A guarded byte that no write changes
      // has no map entry and must be stock.
      if (got != w.expected[i] && (p == patched.end() || p->second != got)) {
        std::fprintf(stderr,
                     "zandrel: mod plan %s rejected after savestate restore at 0x%08X "
                     "(expected-byte guard failed)\n",
                     mods.plan.fingerprint.c_str(), address);
        // main_writes_refused stays false here, so this mismatch only postpones the plan to the
        // next entry-point dispatch.
        mods.main_writes_settled = false;
        sync_dispatch_gate(mods);
        return;
      }
    }
  }
  for (const ModResolution::Write& w : mods.plan.writes)
    if (w.target == ModTargetMainExe) apply_main_write(w);
  // Closes the entry-point path, whose guard accepts stock bytes only and would refuse a plan
  // already present in RAM.
  mods.main_writes_settled = true;
  sync_dispatch_gate(mods);
  if (main_writes > 0)
    std::printf("zandrel: reapplied mod plan %s after savestate restore\n",
                mods.plan.fingerprint.c_str());
}

extern "C" void mod_runtime_activate_plugins(void) {
  // Runs even without a usable plan, so a size request from an earlier activation is withdrawn
  // before plug-ins can make new ones.
  psx_ram_reset_size_request();
  RuntimeMods& mods = state();
  if (mods.initialized && mods.plan.ok && g_psx_builtin_mod_plugins >= 0) {
    for (const ModResolution::Plugin& plugin : mods.plan.plugins) {
      // Set only around the callback, so that code it calls can tell which plug-in is running;
      // outside it the pointer is null.
      mods.current_plugin = &plugin;
      mod_invoke_activation_plugin(plugin.id);
      mods.current_plugin = nullptr;
    }
  }
  // Cleared first because the builder appends, and a second activation would otherwise enter the
  // hooks twice. Building after the callbacks lets it see hooks registered during activation.
  clear_function_entry_hooks();
  build_function_entry_hooks(mods);
}

// Plain-function entry points of start-up.
namespace {

// Cuts the message to fit and terminates it: with error_size 8, a ten-character message yields
// seven characters and the terminator. An empty message leaves an empty string, and a null or
// zero-sized buffer is not touched.
int copy_result(bool ok, const std::string& message, char* error, size_t error_size) {
  if (error && error_size) {
    const size_t n = std::min(message.size(), error_size - 1);
    std::memcpy(error, message.data(), n);
    error[n] = '\0';
  }
  return ok ? 1 : 0;
}

}  // namespace

// Null strings become empty ones. The state paths come second and third here but last in the C++
// function, so keep the orders apart when changing either.
extern "C" int mod_runtime_initialize(const char* mods_dir, const char* state_read,
                                      const char* state_write, const char* game_id,
                                      uint32_t entry_pc, const char* exe_path, char* error,
                                      size_t error_size) {
  std::string message;
  const bool ok = ZandrelV4::mod_runtime_initialize(
      mods_dir ? mods_dir : "", game_id ? game_id : "", entry_pc, exe_path ? exe_path : "",
      &message, state_read ? state_read : "", state_write ? state_write : "");
  return copy_result(ok, ok ? std::string() : message, error, error_size);
}

extern "C" int mod_runtime_commit(const char* disc_path, char* error, size_t error_size) {
  std::string message;
  const bool ok = ZandrelV4::mod_runtime_commit(disc_path ? disc_path : "", &message);
  return copy_result(ok, ok ? std::string() : message, error, error_size);
}

extern "C" int mod_runtime_clear_for_netplay(char* error, size_t error_size) {
  std::string message;
  return copy_result(ZandrelV4::mod_runtime_clear_for_netplay(&message), message, error,
                     error_size);
}

// The pointer refers to storage inside the state object, so copy the text before a later
// initialize, commit or netplay clear changes the path.
extern "C" const char* mod_runtime_effective_disc_path(void) {
  return state().effective_disc_path.c_str();
}
