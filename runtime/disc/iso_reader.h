// PS1::ISOReader: one mounted disc image (CHD through libchdr, a CUE sheet with its BIN files, or
// one raw/cooked file) answering sector reads by disc LBA, plus ISO9660 file access on it.
// One thread per reader: reads move the data files' stream positions and the cached CHD hunk.
#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace PS1 {

// How one data file stores its sectors, judged by its content.
struct SectorLayout {
    bool raw = false;      // 2352-byte frames; else 2048-byte user data
    uint64_t size = 0;     // bytes
    uint64_t sectors = 0;  // whole sectors
    uint64_t tail = 0;     // bytes past the last whole sector: non-zero when the file is truncated
};

struct CDTrack {
    int32_t number = 0;  // 1-based, as the image gives it
    bool audio = false;
    uint32_t start_lba = 0;   // INDEX 01: where the track's data begins
    uint32_t pregap_lba = 0;  // where its pregap begins; start_lba when it has none
};

// One data file of a CUE or single-file image.
struct BinSegment {
    std::string path;
    std::ifstream stream;       // open for binary reading until Close
    uint32_t first_lba = 0;     // disc LBA where this file's spans begin
    uint32_t sector_count = 0;  // whole sectors of the file; a truncated last one is left out
    bool raw = false;           // 2352-byte sectors (user data at byte 24); else 2048-byte sectors
};

// Where a run of LBAs comes from: sectors of one data file, or a gap read as zeros.
struct BinSpan {
    uint32_t first_lba = 0;
    uint32_t sector_count = 0;
    int32_t file_index = -1;    // -1: gap
    uint32_t first_sector = 0;  // within the data file
};

// TYPE text of the CHD track metadata, in this order.
enum class CHDTrackMode : uint32_t {
    Mode1 = 0,
    Mode1Raw = 1,
    Mode2 = 2,
    Mode2Form1 = 3,
    Mode2Form2 = 4,
    Mode2FormMix = 5,
    Mode2Raw = 6,
    Audio = 7,
};

struct CHDSpan {
    uint32_t first_lba = 0;
    uint32_t frame_count = 0;
    uint64_t first_frame = 0;  // counted from the start of the CHD's data
    CHDTrackMode mode = CHDTrackMode::Mode1;
    bool data_present = false;  // false: a pregap the CHD does not store, read as zeros
};

struct CHDState;  // the open libchdr file, its one-hunk cache and its span table

struct ISOFileEntry {
    std::string name;  // identifier without the ;version suffix; "." and ".." for the specials
    uint32_t extent_lba = 0;
    uint32_t size = 0;  // data length in bytes
    bool is_directory = false;
};

class ISOReader {
  public:
    static constexpr uint32_t kRawSectorSize = 2352;
    static constexpr uint32_t kUserSectorSize = 2048;

    ISOReader();
    ~ISOReader();
    ISOReader(const ISOReader&) = delete;
    ISOReader& operator=(const ISOReader&) = delete;

    bool Open(const std::string& image_path);
    void Close();
    bool IsOpen() const { return open_; }

    bool ReadSector(uint32_t lba, uint8_t* out2048);
    bool ReadRawSector(uint32_t lba, uint8_t* out2352);

    uint32_t GetSectorCount() const;
    int TrackCount() const { return int(tracks_.size()); }
    uint32_t TrackStartLBA(int32_t track) const;
    uint32_t TrackPregapLBA(int32_t track) const;
    bool TrackIsAudio(int32_t track) const;
    const BinSpan* SpanForLBA(uint32_t lba) const;  // null when no span holds the LBA

    // A problem of the mounted image that did not stop the mount, as one sentence naming the
    // file (a truncated data file); empty when there is none.
    const std::string& Problem() const { return problem_; }

    // Raw when the file starts with the 12-byte sync pattern every data frame starts with;
    // files holding only audio tracks are raw whatever they contain (audio frames carry no
    // sync). False when the file cannot be read or is empty.
    static bool ProbeSectorLayout(const std::string& path, bool audio_only, SectorLayout& out);
    // "Disc image <path> is truncated: ..." for a layout with a tail.
    static std::string TruncationMessage(const std::string& path, const SectorLayout& layout);

    std::string GetVolumeID() const { return volume_id_; }
    std::string GetBinPath() const { return image_path_; }
    std::pair<uint32_t, uint32_t> GetRootDirectory() const { return {root_lba_, root_size_}; }

    // ISO9660 (the file system as the PS1 uses it: root plus one level of subdirectories).
    bool ParseVolumeDescriptor();
    uint32_t Read733(const uint8_t* field) const;
    bool ParseDirectoryRecord(const uint8_t* record, ISOFileEntry& entry) const;
    std::vector<ISOFileEntry> ListFilesByLBA(uint32_t lba, uint32_t size);
    std::vector<ISOFileEntry> ListFiles(const std::string& directory);
    bool FindFile(const std::string& path, ISOFileEntry& entry);
    uint64_t ReadFile(const std::string& path, uint8_t* buffer, uint64_t buffer_size);
    uint32_t GetFileSize(const std::string& path);

  private:
    bool MountCHD(const std::string& path);
    bool MountFiles(const std::string& path, bool cue);
    const CDTrack* FindTrack(int32_t track) const;

    bool open_ = false;
    std::string volume_id_;
    std::string image_path_;
    std::string problem_;
    uint32_t root_lba_ = 0;
    uint32_t root_size_ = 0;
    std::vector<CDTrack> tracks_;
    std::vector<BinSegment> files_;
    std::vector<BinSpan> spans_;
    uint32_t sector_count_ = 0;
    std::unique_ptr<CHDState> chd_;
};

}  // namespace PS1
