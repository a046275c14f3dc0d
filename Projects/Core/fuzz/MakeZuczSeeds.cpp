// Writes the seed corpus of ZUCZDriverFuzz (small good and bad archives)
// into the folder given as the only argument. The seeds are kept in the
// repository; run this again only when the writer's layout changes:
//
//   make_zucz_seeds Projects/Core/fuzz/corpus/ZUCZDriverFuzz
#include "ZuczWriter.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

// Appends the whole phrase until the string holds at least n characters, then cuts it to exactly
// n, so any length can be made from repeated, compressible text; n = 0 gives an empty string
// because the loop never runs.
std::string text(size_t n)
{
    static const char words[] = "the ship sails past the light and the deck holds ";
    std::string out;
    while (out.size() < n)
        out += words;
    out.resize(n);
    return out;
}

// The base archive that several seeds start from: nested folders, files built with the third
// argument true and false, a path written with backslashes, raw bytes and an empty file.
zucztest::Writer mixed()
{
    zucztest::Writer w;
    w.folder("Models", 1);
    w.folder("Models/Sub", 2);
    w.file("Models/Ship.VKM", text(600), true).time = 3;
    w.file("readme.txt", "plain", false).time = 4;
    // The explicit length 8 keeps the embedded zero byte, which the C-string constructor would
    // stop at.
    w.file("Models\\Sub\\noise.bin", std::string("\x01\x7f\xff\x10\x20\x30\x00\x99", 8), true);
    w.file("empty", "", false);
    return w;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s folder\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    // Binary mode keeps the bytes unchanged; the temporary stream closes at the end of the
    // statement.
    auto save = [&](const char* name, const std::string& bytes) {
        std::ofstream(folder + "/" + name, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    };
    // build(&at) fills this with offsets into the bytes it just produced, so each patch uses
    // offsets from its own build.
    zucztest::Layout at;

    save("mixed", mixed().build());
    save("empty", zucztest::Writer().build());
    {
        zucztest::Writer w;
        w.folder("A");
        w.folder("A/B");
        save("folders-only", w.build());
    }
    {
        zucztest::Writer w;
        w.file("big.txt", text(3000), true);
        w.file("copy.txt", text(300), false);
        save("compressible", w.build());
    }
    {
        zucztest::Writer w;
        w.file("nosize", text(200), true).contentSize = false;
        save("zstd-without-size", w.build());
    }
    {
        zucztest::Writer w;
        w.file("cut", text(400), true);
        // Reads the 64-bit value 8 bytes past entriesAt and writes it back 3 smaller.
        std::string b = w.build(&at);
        uint64_t stored;
        memcpy(&stored, b.data() + at.entriesAt + 8, 8);
        zucztest::put64(b, at.entriesAt + 8, stored - 3);
        save("zstd-cut", b);
    }
    {
        // The header fields change one after another on the same writer, and each save builds from
        // the current state. The tag is restored before the version changes, and encryption is
        // reset before indexFlag is set, but version stays 3 for the last two seeds.
        zucztest::Writer w = mixed();
        w.tag = "ZUCY";
        save("wrong-tag", w.build());
        w.tag = "ZUCZ";
        w.version = 2;
        save("version-2", w.build());
        w.version = 3;
        w.encryption = 1;
        save("encrypted", w.build());
        w.encryption = 0;
        w.indexFlag = 1;
        save("index-flag", w.build());
    }
    {
        zucztest::Writer w = mixed();
        w.file("../outside", "x");
        save("escaping-name", w.build());
    }
    {
        // Names that climb out and back in under another case, and files
        // whose names end in '/'.
        zucztest::Writer w = mixed();
        w.file("../M/back.txt", "back");
        w.file("Sub\\..\\..\\M\\Deep/x.txt", text(300), true);
        w.file("weird/", "twelve bytes");
        w.file("Doc/", "");
        save("climbing-names", w.build());
    }
    {
        // Each broken seed rebuilds mixed(), so the offsets in at match the bytes being patched
        // and each seed carries only its own changes.
        std::string b = mixed().build(&at);
        zucztest::put64(b, at.trailerAt, b.size());
        save("index-past-start", b);
        b = mixed().build(&at);
        zucztest::put64(b, at.fileCountAt, 1000);
        save("file-count-too-large", b);
        b = mixed().build(&at);
        // Both fields get 2^40 (1099511627776), far beyond the size of any seed.
        zucztest::put64(b, at.entriesAt, uint64_t(1) << 40);
        zucztest::put64(b, at.entriesAt + 48 + 16, uint64_t(1) << 40);
        save("entry-beyond-archive", b);
        b = mixed().build(&at);
        zucztest::put64(b, at.fileSpansAt, 1000);
        zucztest::put64(b, at.fileSpansAt + 24, 1000);
        save("name-spans-beyond-blob", b);
    }
    return 0;
}
