// Times the file system's readers against the raw libraries and the folder
// driver's indexing:
//   - a raw deflate stream and a zstd frame decoded through zu::ZlibInflateReader
//     and zu::ZstdDecompressReader, read in 64 KiB pieces (through the chunk)
//     and in 1 MiB pieces (straight to the destination), against the library
//     alone decoding into one buffer (all in one call, and 1 MiB per call;
//     the ratio is reader / the faster of the two);
//   - indexing a folder of many files with zuvfs::FSDriver.
// Each figure is the best of several runs, in processor time of the thread.
//
//     bench_readers [MiB of data] [files]
#include "BenchSupport.h"

#include "zu/MemBuffer.h"
#include "zu/Reader.h"
#include "zu/ZlibInflateReader.h"
#include "zu/ZstdDecompressReader.h"
#include "zuvfs/FSDriver.h"

#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using bench::cpu_seconds;
using bench::deflate_raw;
using bench::sample;
using bench::seconds_of;

std::string zstd_frame(const std::string& bytes)
{
    std::string out(ZSTD_compressBound(bytes.size()), '\0');
    out.resize(ZSTD_compress(out.data(), out.size(), bytes.data(), bytes.size(), 3));
    return out;
}

zu::RefPtr<zu::IBuffer> buffer_of(const std::string& bytes)
{
    zu::RefPtr<zu::MemBuffer> buffer = zu::MemBuffer::create(bytes.size());
    memcpy(buffer->bytes(), bytes.data(), bytes.size());
    return buffer;
}

// Reads the reader to its end in pieces; false when the bytes differ.
bool read_through(zu::Reader& reader, std::string& out, size_t piece)
{
    size_t at = 0;
    for (;;) {
        const uint64_t n = reader.read(out.data() + at, std::min(piece, out.size() - at));
        at += n;
        if (n == 0 || at == out.size())
            return at == out.size();
    }
}

void report(const char* what, double seconds, size_t bytes, double rawSeconds)
{
    printf("  %-34s %8.1f ms %8.0f MB/s   ratio %.2f\n", what, seconds * 1e3, bytes / seconds / 1e6,
           rawSeconds / seconds);
}

// raw(out, piece) decodes the whole stream with the library alone, handing it
// output room of piece bytes per call (0: all of it in one call).
void bench_stream(const char* codec, const std::string& data, const std::string& packed,
                  const std::function<void(std::string&, size_t)>& raw,
                  const std::function<zu::ReaderPtr(zu::Reader*, uint64_t)>& make)
{
    std::string out(data.size(), '\0');
    printf("%s: %.1f MiB into %.1f MiB\n", codec, data.size() / 1048576.0, packed.size() / 1048576.0);
    // The ratios are taken against the faster of the two library runs.
    double rawSeconds = 1e30;
    for (size_t piece : {size_t(0), size_t(1) << 20}) {
        out.assign(data.size(), '\0');
        const double s = seconds_of([&] { raw(out, piece); });
        if (out != data) {
            printf("%s: the raw library decoded something else\n", codec);
            exit(1);
        }
        const std::string what =
            piece ? "library, " + std::to_string(piece >> 10) + " KiB per call" : "library, all in one call";
        printf("  %-34s %8.1f ms %8.0f MB/s\n", what.c_str(), s * 1e3, data.size() / s / 1e6);
        rawSeconds = std::min(rawSeconds, s);
    }
    const zu::RefPtr<zu::IBuffer> input = buffer_of(packed);
    for (size_t piece : {size_t(64) << 10, size_t(1) << 20}) {
        bool same = true;
        out.assign(data.size(), '\0');
        const double s = seconds_of([&] {
            zu::BufferReader in(input);
            zu::ReaderPtr reader = make(&in, data.size());
            same = read_through(*reader, out, piece) && same;
        });
        if (!same || out != data) {
            printf("%s: the reader decoded something else\n", codec);
            exit(1);
        }
        const std::string what = "reader, " + std::to_string(piece >> 10) + " KiB reads";
        report(what.c_str(), s, data.size(), rawSeconds);
    }
}

void bench_index(size_t files)
{
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / ("zu-bench-index-" + std::to_string(getpid()));
    const size_t perFolder = 1000;
    for (size_t i = 0; i < files; ++i) {
        const fs::path folder = root / ("Folder" + std::to_string(i / perFolder));
        if (i % perFolder == 0)
            fs::create_directories(folder);
        FILE* f = fopen((folder / ("File_" + std::to_string(i) + ".DAT")).c_str(), "wb");
        if (!f) {
            perror("fopen");
            exit(1);
        }
        fclose(f);
    }
    size_t entries = 0;
    const double s = seconds_of(
        [&] {
            zuvfs::FSDriver driver(1, root.c_str(), root.c_str(), "/data/", "");
            entries = driver.entries().size();
        },
        3);
    printf("folder driver: %zu files in %zu folders\n", files, (files + perFolder - 1) / perFolder);
    printf("  %-34s %8.1f ms %8.0f ns per entry (%zu entries)\n", "index at mount", s * 1e3, s / entries * 1e9,
           entries);
    fs::remove_all(root);
}

} // namespace

int main(int argc, char** argv)
{
    const size_t mib = argc > 1 ? size_t(atol(argv[1])) : 64;
    const size_t files = argc > 2 ? size_t(atol(argv[2])) : 100000;

    const std::string data = sample(mib << 20);
    const std::string deflated = deflate_raw(data);
    const std::string zstd = zstd_frame(data);

    bench_stream(
        "raw deflate (level 6)", data, deflated,
        [&](std::string& out, size_t piece) {
            z_stream s{};
            inflateInit2(&s, -MAX_WBITS);
            s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(deflated.data()));
            s.avail_in = uInt(deflated.size());
            s.next_out = reinterpret_cast<Bytef*>(out.data());
            int result = Z_OK;
            while (result == Z_OK) {
                const size_t left = out.size() - s.total_out;
                s.avail_out = uInt(piece ? std::min(piece, left) : left);
                result = inflate(&s, piece ? Z_SYNC_FLUSH : Z_FINISH);
            }
            inflateEnd(&s);
        },
        [](zu::Reader* in, uint64_t total) { return zu::ReaderPtr(new zu::ZlibInflateReader(in, total)); });

    ZSTD_DCtx* context = ZSTD_createDCtx();
    bench_stream(
        "zstd (level 3)", data, zstd,
        [&](std::string& out, size_t piece) {
            if (!piece) {
                ZSTD_decompressDCtx(context, out.data(), out.size(), zstd.data(), zstd.size());
                return;
            }
            ZSTD_DCtx_reset(context, ZSTD_reset_session_only);
            ZSTD_inBuffer in{zstd.data(), zstd.size(), 0};
            for (size_t at = 0; at < out.size();) {
                ZSTD_outBuffer o{out.data() + at, std::min(piece, out.size() - at), 0};
                if (ZSTD_decompressStream(context, &o, &in) == 0 && o.pos == 0)
                    break;
                at += o.pos;
            }
        },
        [](zu::Reader* in, uint64_t total) { return zu::ReaderPtr(new zu::ZstdDecompressReader(in, total)); });
    ZSTD_freeDCtx(context);

    bench_index(files);
    return 0;
}
