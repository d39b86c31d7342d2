// The iso_ functions: the CD-ROM controller model's one mounted disc behind an opaque handle.
// They answer for a missing disc and hand every sector they return to the registered sector
// filter, so the guest sees patched data while direct PS1::ISOReader users see the image as stored.
#include "psx_iso.h"

#include "iso_reader.h"

#include <cstdio>
#include <new>

struct PsxIsoReader {
    PS1::ISOReader reader;
};

PS1::ISOReader* iso_reader_of(IsoHandle handle) { return handle ? &handle->reader : nullptr; }

namespace {
IsoSectorFilter s_sector_filter;

void filter_sector(uint32_t lba, int raw, uint8_t* buffer, int length) {
    if (s_sector_filter) s_sector_filter(lba, raw, buffer, length);
}
}  // namespace

extern "C" {

void iso_set_sector_filter(IsoSectorFilter filter) { s_sector_filter = filter; }

IsoHandle iso_open(const char* path) {
    if (path == nullptr) return nullptr;
    auto* handle = new (std::nothrow) PsxIsoReader;
    if (handle == nullptr) return nullptr;
    bool mounted = false;
    try {
        mounted = handle->reader.Open(path);
    } catch (...) {
        // Nothing may unwind into the C callers; running out of memory is a failed mount.
        mounted = false;
    }
    if (!mounted) {
        delete handle;
        return nullptr;
    }
    // The mount goes on without the damaged part; the user learns why the disc may misbehave.
    if (!handle->reader.Problem().empty())
        std::fprintf(stderr, "zandrel: %s\n", handle->reader.Problem().c_str());
    return handle;
}

int iso_read_sector(IsoHandle handle, uint32_t lba, uint8_t* buffer, int length) {
    if (handle == nullptr || length < int(PS1::ISOReader::kUserSectorSize)) return 0;
    if (!handle->reader.ReadSector(lba, buffer)) return 0;
    filter_sector(lba, 0, buffer, int(PS1::ISOReader::kUserSectorSize));
    return 1;
}

int iso_read_raw_sector(IsoHandle handle, uint32_t lba, uint8_t* buffer, int length) {
    if (handle == nullptr || length < int(PS1::ISOReader::kRawSectorSize)) return 0;
    if (!handle->reader.ReadRawSector(lba, buffer)) return 0;
    filter_sector(lba, 1, buffer, int(PS1::ISOReader::kRawSectorSize));
    return 1;
}

uint32_t iso_sector_count(IsoHandle handle) { return handle ? handle->reader.GetSectorCount() : 0; }

int iso_track_count(IsoHandle handle) { return handle ? handle->reader.TrackCount() : 1; }

uint32_t iso_track_start_lba(IsoHandle handle, int track) {
    return handle ? handle->reader.TrackStartLBA(track) : 0;
}

uint32_t iso_track_pregap_lba(IsoHandle handle, int track) {
    return handle ? handle->reader.TrackPregapLBA(track) : 0;
}

int iso_track_is_audio(IsoHandle handle, int track) {
    return handle && handle->reader.TrackIsAudio(track) ? 1 : 0;
}

void iso_close(IsoHandle handle) {
    if (handle == nullptr) return;
    handle->reader.Close();
    delete handle;
}

}  // extern "C"
