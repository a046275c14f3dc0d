// The names that zip and zucz archives store, as both drivers index them:
// one table of names runs against both, and each driver must keep a name
// under the same key or refuse its archive alike.
#include "zuvfs/Drivers/ZDriver.h"
#include "zuvfs/Drivers/ZUCZDriver.h"

#include "FileTestSupport.h"
#include "ZipWriter.h"
#include "ZuczWriter.h"

#include <optional>
#include <string>
#include <vector>

namespace {

using filetest::entries_of;
using filetest::text_of;
using filetest::write_bytes;

struct Mounted {
    zu::RefPtr<zuvfs::IDriver> driver;
    std::string error;
};

Mounted mount(zuvfs::IDriverFactory& factory, const std::string& path, const std::string& mountPoint)
{
    Mounted m;
    char error[512] = "";
    bool stop = false;
    m.driver = factory.create_driver(1, "first", path.c_str(), mountPoint.c_str(), "", error, sizeof(error), &stop);
    m.error = error;
    return m;
}

struct Kind {
    const char* what;
    // Writes an archive of the file "ok.txt" and a file of the name holding
    // "x", and mounts it at the mount point.
    Mounted (*mount)(const filetest::ScratchDir& dir, const std::string& name, const std::string& mountPoint);
    const char* refusal; // the end of the factory's text for a refused archive
};

const Kind ZIP = {
    "zip",
    [](const filetest::ScratchDir& dir, const std::string& name, const std::string& mountPoint) {
        write_bytes(dir / "names.zip", ziptest::stored_zip({{"ok.txt", "ok"}, {name, "x"}}));
        zuvfs::ZDriverFactory factory;
        return mount(factory, dir / "names.zip", mountPoint);
    },
    "Reason: Invalid CentralDirectoryFileHeader.",
};

const Kind ZUCZ = {
    "zucz",
    [](const filetest::ScratchDir& dir, const std::string& name, const std::string& mountPoint) {
        zucztest::Writer w;
        w.file("ok.txt", "ok");
        w.file(name, "x");
        write_bytes(dir / "names.zucz", w.build());
        zuvfs::ZUCZDriverFactory factory;
        return mount(factory, dir / "names.zucz", mountPoint);
    },
    "Reason: archive is broken.",
};

// A name decides by where it lands once normalised and lower-cased, the key
// that lookups find: it may climb out and back in, in any case, and whatever
// only looks like an escape is a name.
TEST(ArchiveNamesTest, BothArchiveKindsKeepOrRefuseANameAlike)
{
    const std::optional<std::string> refused;
    struct Case {
        const char* mountPoint;
        const char* name;
        std::optional<std::string> key; // empty: the archive is refused
    };
    const std::vector<Case> cases = {
        // Spellings of a name inside the mount point.
        {"/m/", "a.txt", "/m/a.txt"},
        {"/m/", "Sub/A.TXT", "/m/sub/a.txt"},
        {"/m/", "sub\\a.txt", "/m/sub/a.txt"},
        {"/m/", "sub//a.txt", "/m/sub/a.txt"},
        {"/m/", "//a.txt", "/m/a.txt"},
        {"/m/", "./a.txt", "/m/a.txt"},
        {"/m/", "sub/./../a.txt", "/m/a.txt"},
        {"/m/", "x/..", "/m"},
        // Out of the mount point and back in, also in another case or
        // through backslashes.
        {"/m/", "../m/a.txt", "/m/a.txt"},
        {"/m/", "../M/a.txt", "/m/a.txt"},
        {"/m/", "..\\M\\A.txt", "/m/a.txt"},
        {"/m/", "Sub/../../M/a.txt", "/m/a.txt"},
        {"/m/n/", "../N/a.txt", "/m/n/a.txt"},
        {"/m/n/", "../../M/n/a.txt", "/m/n/a.txt"},
        {"/\xc3\xa4/", "../\xc3\x84/a.txt", "/\xc3\xa4/a.txt"}, // Ä lower-cases to ä
        // A mount point that keeps a ".." of its own (the manager mounts
        // "/../x" there) holds what stays below it.
        {"/../x/", "a.txt", "/../x/a.txt"},
        {"/../x/", "../X/a.txt", "/../x/a.txt"},
        // Names that only look like escapes.
        {"/m/", "...", "/m/..."},
        {"/m/", ".../a.txt", "/m/.../a.txt"},
        {"/m/", "..a/b..", "/m/..a/b.."},
        {"/m/", ".hidden/a.txt", "/m/.hidden/a.txt"},
        {"/m/", "%2e%2e/a.txt", "/m/%2e%2e/a.txt"},
        {"/m/", "\xef\xbc\x8e\xef\xbc\x8e/a.txt", "/m/\xef\xbc\x8e\xef\xbc\x8e/a.txt"}, // full-width dots
        // Names that leave the mount point, in every spelling.
        {"/m/", "..", refused},
        {"/m/", "../a.txt", refused},
        {"/m/", "..\\a.txt", refused},
        {"/m/", "..//a.txt", refused},
        {"/m/", "/../a.txt", refused},
        {"/m/", "./../a.txt", refused},
        {"/m/", "sub/../../a.txt", refused},
        {"/m/", "SUB\\..\\..\\a.txt", refused},
        {"/m/", ".hidden/../../a.txt", refused},
        {"/m/", "../mx/a.txt", refused},       // a neighbour that shares the mount point's letters
        {"/m/", "../../m/a.txt", refused},     // above the root, then down a folder of the same name
        {"/m/", "../../M/a.txt", refused},
        {"/m/n/", "../a.txt", refused},
        {"/m/n/", "../NX/a.txt", refused},
        {"/", "..", refused},
        {"/", "../etc/passwd", refused},
        {"/", "..\\ETC\\passwd", refused},
        {"/\xc3\xa4/", "../a.txt", refused},
        {"/../x/", "../a.txt", refused},
        {"/../x/", "../../x/a.txt", refused},
    };
    filetest::ScratchDir dir;
    for (const Kind& kind : {ZIP, ZUCZ}) {
        SCOPED_TRACE(kind.what);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.mountPoint) + " + " + c.name);
            const Mounted m = kind.mount(dir, c.name, c.mountPoint);
            if (!c.key) {
                EXPECT_FALSE(m.driver);
                EXPECT_TRUE(m.error.ends_with(kind.refusal)) << m.error;
                continue;
            }
            if (!m.driver) {
                ADD_FAILURE() << "refused: " << m.error;
                continue;
            }
            const std::vector<filetest::Entry> listed = entries_of(*m.driver);
            ASSERT_EQ(listed.size(), 2u);
            EXPECT_EQ(listed[1].key, *c.key);
            const zu::RefPtr<zu::IBuffer> bytes = m.driver->read_file(1);
            EXPECT_EQ(bytes ? text_of(bytes) : "<none>", "x");
        }
    }
}

} // namespace
