// ISO9660 on a mounted PS1::ISOReader: the primary volume descriptor, directory extents parsed
// into ISOFileEntry records, and lookups by path (root plus one directory level, names compared
// ignoring case). Reads go through ReadSector, so they see the image as stored (no mod patches).
#include "iso_reader.h"

#include <algorithm>
#include <cstring>

namespace PS1 {
namespace {

constexpr uint32_t kVolumeDescriptorLba = 16;
// Largest directory size that still rounds up to whole 2048-byte sectors in 32 bits.
constexpr uint32_t kMaxDirectorySize = 4294965248u;

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
}

}  // namespace

uint32_t ISOReader::Read733(const uint8_t* field) const {
    return uint32_t(field[0]) | uint32_t(field[1]) << 8 | uint32_t(field[2]) << 16 |
           uint32_t(field[3]) << 24;
}

bool ISOReader::ParseVolumeDescriptor() {
    uint8_t sector[kUserSectorSize];
    if (!ReadSector(kVolumeDescriptorLba, sector)) return false;
    if (sector[0] != 1 || std::memcmp(sector + 1, "CD001", 5) != 0) return false;
    volume_id_.clear();
    for (int i = 40; i < 72; ++i)
        if (sector[i] != 0x00 && sector[i] != 0x20) volume_id_.push_back(char(sector[i]));
    root_lba_ = Read733(sector + 158);
    root_size_ = Read733(sector + 166);
    return true;
}

bool ISOReader::ParseDirectoryRecord(const uint8_t* record, ISOFileEntry& entry) const {
    const uint32_t length = record[0];
    if (length <= 32) return false;
    // The caller knows only that `length` bytes are there: a record must hold its whole
    // identifier, or reading it would run past the record (and past the directory at its end).
    const uint32_t id_len = record[32];
    if (id_len == 0 || 33 + id_len > length) return false;
    entry.extent_lba = Read733(record + 2);
    entry.size = Read733(record + 10);
    entry.is_directory = (record[25] & 0x02) != 0;
    if (id_len == 1 && record[33] == 0x00) {
        entry.name = ".";
        return true;
    }
    if (id_len == 1 && record[33] == 0x01) {
        entry.name = "..";
        return true;
    }
    entry.name.clear();
    for (uint32_t i = 0; i < id_len && record[33 + i] != ';'; ++i)
        entry.name.push_back(char(record[33 + i]));
    return true;
}

std::vector<ISOFileEntry> ISOReader::ListFilesByLBA(uint32_t lba, uint32_t size) {
    std::vector<ISOFileEntry> out;
    if (!open_ || lba == 0 || size == 0 || size > kMaxDirectorySize) return out;
    const uint32_t sectors = (size + kUserSectorSize - 1) / kUserSectorSize;
    // An extent that runs past the disc cannot be read whole; refusing it first also keeps a
    // corrupt size from allocating gigabytes.
    if (uint64_t(lba) + sectors > GetSectorCount()) return out;
    std::vector<uint8_t> buf(size_t(sectors) * kUserSectorSize, 0);
    for (uint32_t i = 0; i < sectors; ++i)
        if (lba + i < lba || !ReadSector(lba + i, buf.data() + size_t(i) * kUserSectorSize))
            return {};
    size_t pos = 0;
    while (pos < size) {
        const uint8_t length = buf[pos];
        if (length == 0) {
            // Records never cross a sector: a 0 inside a sector is its padding, at its start the end.
            if (pos % kUserSectorSize == 0) break;
            pos = (pos / kUserSectorSize + 1) * kUserSectorSize;
            continue;
        }
        if (pos + length > buf.size()) break;
        ISOFileEntry entry;
        if (ParseDirectoryRecord(&buf[pos], entry) && entry.name != "." && entry.name != "..")
            out.push_back(std::move(entry));
        pos += length;
    }
    return out;
}

std::vector<ISOFileEntry> ISOReader::ListFiles(const std::string& directory) {
    if (!open_) return {};
    std::vector<ISOFileEntry> root = ListFilesByLBA(root_lba_, root_size_);
    if (directory.empty()) return root;
    const std::string wanted = upper(directory);
    for (const ISOFileEntry& e : root)
        if (e.is_directory && upper(e.name) == wanted)
            return ListFilesByLBA(e.extent_lba, e.size != 0 ? e.size : kUserSectorSize);
    return {};
}

bool ISOReader::FindFile(const std::string& path, ISOFileEntry& entry) {
    if (!open_) return false;
    size_t sep = path.find('/');
    if (sep == std::string::npos) sep = path.find('\\');
    std::vector<ISOFileEntry> listing;
    std::string name;
    if (sep == std::string::npos) {
        listing = ListFilesByLBA(root_lba_, root_size_);
        name = path;
    } else {
        listing = ListFiles(path.substr(0, sep));
        name = path.substr(sep + 1);
    }
    const std::string wanted = upper(name);
    for (const ISOFileEntry& e : listing)
        if (upper(e.name) == wanted) {
            entry = e;
            return true;
        }
    return false;
}

uint64_t ISOReader::ReadFile(const std::string& path, uint8_t* buffer, uint64_t buffer_size) {
    ISOFileEntry entry;
    if (buffer == nullptr || !FindFile(path, entry)) return 0;
    const uint64_t wanted = std::min<uint64_t>(buffer_size, entry.size);
    uint64_t done = 0;
    uint8_t sector[kUserSectorSize];
    for (uint32_t lba = entry.extent_lba; done < wanted; ++lba) {
        if (!open_ || !ReadSector(lba, sector)) break;
        const uint64_t n = std::min<uint64_t>(kUserSectorSize, wanted - done);
        std::memcpy(buffer + done, sector, size_t(n));
        done += n;
    }
    return done;
}

uint32_t ISOReader::GetFileSize(const std::string& path) {
    ISOFileEntry entry;
    return FindFile(path, entry) ? entry.size : 0;
}

}  // namespace PS1
