// A writer of zucz archives (format version 3) for tests, fuzz seeds and
// benchmarks; the system itself only reads them. It writes the layout field
// by field, so that tests can also write archives that are wrong in one
// place: the writer's knobs, or a patch of the bytes at an offset that the
// layout reports.
//
//   stored bytes of every file, back to back from offset 0
//   index: u32 flag; u64 + blob A; u64 + name blob; three tables of u64
//          count + count x 16 bytes; u64 D, D name spans, D u64 times;
//          u64 M, M entries of 48 bytes, M x 24 bytes, M name spans,
//          M x 32 bytes
//   trailer (40 bytes): u64 index size, u64, u64, u64 encryption, "ZUCZ",
//          u32 version
#pragma once

#include <zstd.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace zucztest {

struct File {
    std::string name;
    std::string data;
    bool zstd = false;
    uint64_t time = 0;
    bool contentSize = true; // whether a zstd frame names its content size
};

struct Folder {
    std::string name;
    uint64_t time = 0;
};

// Where the writer put the fields that tests patch (file offsets).
struct Layout {
    uint64_t indexStart = 0;
    uint64_t indexSize = 0;
    uint64_t blobALengthAt = 0;
    uint64_t namesLengthAt = 0;
    uint64_t namesAt = 0;      // the name blob
    uint64_t tableCountAt = 0; // the first of the three skipped tables
    uint64_t folderCountAt = 0;
    uint64_t folderSpansAt = 0;
    uint64_t fileCountAt = 0;
    uint64_t entriesAt = 0;    // entry i at entriesAt + 48 i: offset, stored, unpacked, time, flags, unused
    uint64_t fileSpansAt = 0;  // span i at fileSpansAt + 16 i: offset, length
    uint64_t trailerAt = 0;
};

inline void put64(std::string& bytes, uint64_t at, uint64_t value)
{
    if (at + 8 > bytes.size())
        throw std::out_of_range("put64");
    memcpy(bytes.data() + at, &value, 8); // little-endian host
}

inline void append64(std::string& out, uint64_t value)
{
    out.append(reinterpret_cast<const char*>(&value), 8);
}

inline void append32(std::string& out, uint32_t value)
{
    out.append(reinterpret_cast<const char*>(&value), 4);
}

// One zstd frame of data; without contentSize the header leaves the size out.
inline std::string zstd_frame(const std::string& data, bool contentSize = true, int level = 3)
{
    std::string out(ZSTD_compressBound(data.size()), '\0');
    ZSTD_CCtx* context = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, level);
    ZSTD_CCtx_setParameter(context, ZSTD_c_contentSizeFlag, contentSize ? 1 : 0);
    const size_t n = ZSTD_compress2(context, out.data(), out.size(), data.data(), data.size());
    ZSTD_freeCCtx(context);
    if (ZSTD_isError(n))
        throw std::runtime_error(ZSTD_getErrorName(n));
    out.resize(n);
    return out;
}

class Writer {
public:
    std::vector<File> files;
    std::vector<Folder> folders;
    std::string tag = "ZUCZ";
    uint32_t version = 3;
    uint64_t encryption = 0;
    uint32_t indexFlag = 0;
    int level = 3;

    File& file(std::string name, std::string data, bool zstd = false)
    {
        files.push_back({std::move(name), std::move(data), zstd});
        return files.back();
    }
    Folder& folder(std::string name, uint64_t time = 0)
    {
        folders.push_back({std::move(name), time});
        return folders.back();
    }

    std::string build(Layout* layout = nullptr) const
    {
        Layout at;
        std::string out;
        struct Stored {
            uint64_t offset, size;
        };
        std::vector<Stored> stored;
        stored.reserve(files.size());
        for (const File& f : files) {
            const uint64_t offset = out.size();
            out += f.zstd ? zstd_frame(f.data, f.contentSize, level) : f.data;
            stored.push_back({offset, out.size() - offset});
        }

        std::string names;
        std::vector<std::pair<uint64_t, uint64_t>> folderSpans, fileSpans;
        for (const Folder& f : folders) {
            folderSpans.push_back({names.size(), f.name.size()});
            names += f.name;
        }
        for (const File& f : files) {
            fileSpans.push_back({names.size(), f.name.size()});
            names += f.name;
        }

        at.indexStart = out.size();
        append32(out, indexFlag);
        at.blobALengthAt = out.size();
        append64(out, 4);
        out += "blob";
        at.namesLengthAt = out.size();
        append64(out, names.size());
        at.namesAt = out.size();
        out += names;
        at.tableCountAt = out.size();
        for (uint64_t count : {1, 0, 2}) {
            append64(out, count);
            out.append(count * 16, char(0x5A));
        }
        at.folderCountAt = out.size();
        append64(out, folders.size());
        at.folderSpansAt = out.size();
        for (const auto& [offset, length] : folderSpans) {
            append64(out, offset);
            append64(out, length);
        }
        for (const Folder& f : folders)
            append64(out, f.time);
        at.fileCountAt = out.size();
        append64(out, files.size());
        at.entriesAt = out.size();
        for (size_t i = 0; i < files.size(); ++i) {
            append64(out, stored[i].offset);
            append64(out, stored[i].size);
            append64(out, files[i].data.size());
            append64(out, files[i].time);
            append64(out, files[i].zstd ? 1 : 0);
            append64(out, 0);
        }
        out.append(files.size() * 24, char(0x24));
        at.fileSpansAt = out.size();
        for (const auto& [offset, length] : fileSpans) {
            append64(out, offset);
            append64(out, length);
        }
        out.append(files.size() * 32, char(0x32));
        at.indexSize = out.size() - at.indexStart;

        at.trailerAt = out.size();
        append64(out, at.indexSize);
        append64(out, 0x1111);
        append64(out, 0x2222);
        append64(out, encryption);
        out += tag.substr(0, 4);
        append32(out, version);
        if (layout)
            *layout = at;
        return out;
    }
};

} // namespace zucztest
