// PS1::ISOReader mounting and sector reads: picks the image kind by extension, tells raw from
// cooked data files by their content, builds the track and LBA span tables of CUE sheets and
// single files (CHD mapping is in iso_chd.cpp), and reads user data or whole frames one sector at
// a time. Nothing here prints: failures are false or 0, a truncated file is noted in Problem().
#include "iso_reader.h"

#include "chd_state.h"
#include "cue_sheet.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>

namespace fs = std::filesystem;

namespace PS1 {
namespace {

constexpr uint64_t kMaxLba = std::numeric_limits<uint32_t>::max();
constexpr uint8_t kSyncPattern[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

// Only regular files (or links to them) are mounted: a directory, FIFO or device would block or
// answer nonsense to seeks.
bool is_regular(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec) && !ec;
}

// One CUE track as the span builder reads it; positions in frames from its file's start.
struct CueTrackPlan {
    int32_t number;
    bool audio;
    uint64_t file_index;
    int64_t index01;
    int64_t first_index;  // INDEX 00 when present, else INDEX 01
    int64_t pregap;
    int64_t postgap;
};

// Appends a span, refusing an LBA count past 32 bits.
bool add_span(std::vector<BinSpan>& spans, uint64_t& lba, uint64_t count, int32_t file,
              uint64_t first) {
    if (count == 0) return true;
    if (lba + count > kMaxLba) return false;
    spans.push_back({uint32_t(lba), uint32_t(count), file, uint32_t(first)});
    lba += count;
    return true;
}

}  // namespace

bool ISOReader::ProbeSectorLayout(const std::string& path, bool audio_only, SectorLayout& out) {
    out = SectorLayout{};
    std::error_code ec;
    const uint64_t size = fs::file_size(path, ec);
    if (ec || size == 0) return false;
    bool raw = audio_only;
    if (!raw) {
        // The size cannot tell: a raw image one byte short is no multiple of 2352, and 147 cooked
        // sectors are exactly 128 raw ones. The first frame of a raw data track starts with sync.
        std::ifstream in(path, std::ios::binary);
        uint8_t head[sizeof kSyncPattern] = {};
        if (!in) return false;
        in.read(reinterpret_cast<char*>(head), sizeof head);
        raw = in.gcount() == std::streamsize(sizeof head) &&
              std::memcmp(head, kSyncPattern, sizeof head) == 0;
    }
    const uint64_t sector = raw ? kRawSectorSize : kUserSectorSize;
    out.raw = raw;
    out.size = size;
    out.sectors = size / sector;
    out.tail = size % sector;
    return true;
}

std::string ISOReader::TruncationMessage(const std::string& path, const SectorLayout& layout) {
    return "Disc image " + path + " is truncated: " + std::to_string(layout.size) +
           " bytes is not a whole number of " +
           std::to_string(layout.raw ? kRawSectorSize : kUserSectorSize) + "-byte sectors.";
}

ISOReader::ISOReader() = default;

ISOReader::~ISOReader() { Close(); }

void ISOReader::Close() {
    chd_.reset();    // closes the libchdr handle
    files_.clear();  // closes every data file
    spans_.clear();
    tracks_.clear();
    sector_count_ = 0;
    image_path_.clear();
    problem_.clear();
    volume_id_.clear();
    root_lba_ = 0;
    root_size_ = 0;
    open_ = false;
}

bool ISOReader::Open(const std::string& image_path) {
    Close();
    std::error_code ec;
    if (image_path.empty() || !fs::exists(image_path, ec) || !is_regular(image_path)) return false;
    bool ok;
    if (ZandrelV4::path_has_extension_ci(image_path, ".chd")) {
        ok = MountCHD(image_path);
    } else {
        ok = MountFiles(image_path, ZandrelV4::path_has_extension_ci(image_path, ".cue"));
    }
    if (!ok) {
        Close();
        return false;
    }
    if (chd_) image_path_ = image_path;
    open_ = true;
    if (!ParseVolumeDescriptor()) {
        volume_id_.clear();
        root_lba_ = 0;
        root_size_ = 0;
    }
    return true;
}

bool ISOReader::MountCHD(const std::string& path) {
    std::vector<CDTrack> tracks;
    std::unique_ptr<CHDState> chd = chd_mount(path, tracks);
    if (!chd) return false;
    chd_ = std::move(chd);
    tracks_ = std::move(tracks);
    return true;
}

bool ISOReader::MountFiles(const std::string& path, bool cue) {
    std::vector<std::string> paths;
    std::vector<CueTrackPlan> plan;
    if (cue) {
        ZandrelV4::CueSheet sheet = ZandrelV4::parse_cue_sheet(path);
        if (!sheet.parsed || sheet.files.empty()) return false;
        for (const ZandrelV4::CueFileRef& f : sheet.files) {
            if (!f.binary) return false;
            paths.push_back(f.path.string());
        }
        for (const ZandrelV4::CueTrackRef& t : sheet.tracks)
            plan.push_back({t.number, t.audio, t.file_index, t.index01,
                            t.has_index00 ? t.index00 : t.index01, t.pregap, t.postgap});
    } else {
        paths.push_back(path);
    }

    for (size_t k = 0; k < paths.size(); ++k) {
        const std::string& p = paths[k];
        if (!is_regular(p)) return false;
        BinSegment seg;
        seg.path = p;
        seg.stream.open(p, std::ios::binary);
        if (!seg.stream) return false;
        bool any_track = false, any_data = false;
        for (const CueTrackPlan& t : plan)
            if (t.file_index == k) {
                any_track = true;
                any_data = any_data || !t.audio;
            }
        const bool audio_only = any_track && !any_data;
        SectorLayout layout;
        if (!ProbeSectorLayout(p, audio_only, layout)) return false;
        if (layout.sectors > kMaxLba) return false;
        // The whole sectors still mount; the partial last one is left out and reported.
        if (layout.tail != 0 && problem_.empty()) problem_ = TruncationMessage(p, layout);
        seg.raw = layout.raw;
        seg.sector_count = uint32_t(layout.sectors);
        files_.push_back(std::move(seg));
    }
    image_path_ = files_.front().path;

    uint64_t lba = 0;  // L
    for (size_t k = 0; k < files_.size(); ++k) {
        BinSegment& seg = files_[k];
        seg.first_lba = uint32_t(lba);
        const int32_t file = int32_t(k);
        const int64_t count = seg.sector_count;
        int64_t pos = 0;  // next file sector not yet mapped
        for (size_t ti = 0; ti < plan.size(); ++ti) {
            const CueTrackPlan& t = plan[ti];
            if (t.file_index != k) continue;
            if (t.first_index >= pos) {
                const int64_t e = std::min(t.first_index, count);
                if (e > pos && !add_span(spans_, lba, uint64_t(e - pos), file, uint64_t(pos)))
                    return false;
                pos = std::max(pos, e);
            }
            const uint64_t pregap_lba = lba;
            // A negative length from a malformed sheet inserts nothing.
            if (t.pregap > 0 && !add_span(spans_, lba, uint64_t(t.pregap), -1, 0)) return false;
            const uint64_t start = t.index01 > pos ? lba + uint64_t(t.index01 - pos) : lba;
            if (start > kMaxLba) return false;
            tracks_.push_back({t.number, t.audio, uint32_t(start), uint32_t(pregap_lba)});
            if (t.postgap > 0) {
                int64_t end = count;
                for (size_t nj = ti + 1; nj < plan.size(); ++nj)
                    if (plan[nj].file_index == k) {
                        end = std::min(plan[nj].first_index, count);
                        break;
                    }
                if (end > pos) {
                    if (!add_span(spans_, lba, uint64_t(end - pos), file, uint64_t(pos)))
                        return false;
                    pos = end;
                }
                if (!add_span(spans_, lba, uint64_t(t.postgap), -1, 0)) return false;
            }
        }
        if (pos < count && !add_span(spans_, lba, uint64_t(count - pos), file, uint64_t(pos)))
            return false;
    }
    sector_count_ = uint32_t(lba);
    if (tracks_.empty()) tracks_.push_back({1, false, 0, 0});
    return true;
}

const BinSpan* ISOReader::SpanForLBA(uint32_t lba) const {
    for (const BinSpan& s : spans_)
        if (lba >= s.first_lba && lba - s.first_lba < s.sector_count) return &s;
    return nullptr;
}

bool ISOReader::ReadSector(uint32_t lba, uint8_t* out) {
    if (!open_ || out == nullptr) return false;
    if (chd_) {
        uint8_t frame[kRawSectorSize];
        CHDTrackMode mode = CHDTrackMode::Mode1;
        if (!read_chd_raw(*chd_, lba, frame, &mode)) return false;
        std::memcpy(out, frame + chd_user_data_offset(mode), kUserSectorSize);
        return true;
    }
    const BinSpan* span = SpanForLBA(lba);
    if (span == nullptr) return false;
    if (span->file_index < 0) {
        std::memset(out, 0, kUserSectorSize);
        return true;
    }
    BinSegment& seg = files_[size_t(span->file_index)];
    const uint64_t sector = uint64_t(lba - span->first_lba) + span->first_sector;
    // Raw BIN sectors are read as the mode-2 form-1 layout of PS1 data: user data at byte 24.
    const uint64_t offset = seg.raw ? sector * kRawSectorSize + 24 : sector * kUserSectorSize;
    seg.stream.clear();
    if (!seg.stream.seekg(std::streamoff(offset))) {
        seg.stream.clear();
        return false;
    }
    seg.stream.read(reinterpret_cast<char*>(out), kUserSectorSize);
    const bool full = seg.stream.gcount() == std::streamsize(kUserSectorSize);
    seg.stream.clear();
    return full;
}

bool ISOReader::ReadRawSector(uint32_t lba, uint8_t* out) {
    if (!open_ || out == nullptr) return false;
    if (chd_) return read_chd_raw(*chd_, lba, out, nullptr);
    const BinSpan* span = SpanForLBA(lba);
    if (span == nullptr) return false;
    if (span->file_index < 0) {
        std::memset(out, 0, kRawSectorSize);
        return true;
    }
    BinSegment& seg = files_[size_t(span->file_index)];
    if (!seg.raw) return false;
    const uint64_t sector = uint64_t(lba - span->first_lba) + span->first_sector;
    seg.stream.clear();
    if (!seg.stream.seekg(std::streamoff(sector * kRawSectorSize))) {
        seg.stream.clear();
        return false;
    }
    seg.stream.read(reinterpret_cast<char*>(out), kRawSectorSize);
    const bool full = seg.stream.gcount() == std::streamsize(kRawSectorSize);
    seg.stream.clear();
    return full;
}

uint32_t ISOReader::GetSectorCount() const {
    if (!open_) return 0;
    return chd_ ? chd_->total_frames : sector_count_;
}

const CDTrack* ISOReader::FindTrack(int32_t track) const {
    for (const CDTrack& t : tracks_)
        if (t.number == track) return &t;
    return nullptr;
}

uint32_t ISOReader::TrackStartLBA(int32_t track) const {
    const CDTrack* t = FindTrack(track);
    return t ? t->start_lba : 0;
}

uint32_t ISOReader::TrackPregapLBA(int32_t track) const {
    const CDTrack* t = FindTrack(track);
    return t ? t->pregap_lba : 0;
}

bool ISOReader::TrackIsAudio(int32_t track) const {
    const CDTrack* t = FindTrack(track);
    return t != nullptr && t->audio;
}

}  // namespace PS1
