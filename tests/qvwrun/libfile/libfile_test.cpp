// Library block files: written by the report-library writer, read back through CQvLibrary,
// and damaged in the ways a disk or an old writer damages them.
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "qvwrun/libfile/libfile.h"
#include "tools/reportlib/library_writer.h"
#include "tests/support/tempdir.h"

using namespace qvreport;

namespace {

// Byte i is seed + 7 * i modulo 256, so Bytes(3, 9) gives 9, 16, 23. The pattern repeats only
// after 256 bytes, which makes slots read in the wrong order show up in a comparison.
std::vector<std::uint8_t> Bytes(std::size_t n, std::uint8_t seed) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = std::uint8_t(seed + i * 7);
    return v;
}

std::string Str(const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); }

// Each test declares its fixture before the library and its handles, so the folder object is
// destroyed after them.
struct Fixture {
    testsupport::TempDir dir;
    std::string Write(const std::string& name, std::vector<std::uint8_t> bytes) {
        return dir.write(name, Str(bytes)).string();
    }
};

// The caller must know the entry's length, as the read takes a count. A name not found and a
// failed read both come back as an empty vector, which cannot equal the filled data the tests
// expect.
std::vector<std::uint8_t> ReadEntry(CQvLibrary& lib, QvLibHandle* h, std::string_view name, std::size_t n) {
    auto node = lib.LibFindEntry(h, name);
    if (!node) return {};
    lib.LibSeek(h, node->firstSlot);
    std::vector<std::uint8_t> out(n);
    if (lib.LibRead(h, n, out.data()) != 0) return {};
    return out;
}

}  // namespace

TEST(LibFile, EntriesRoundTripForEverySlotSize) {
    for (unsigned s : {32u, 64u, 128u, 256u, 512u}) {
        Fixture fx;
        reportlib::LibraryWriter w({s, 5, 3});
        // Each slot gives 3 bytes to its link, so c fills one slot exactly and b only part of one.
        // With 32-byte slots a needs 35 slots of 29 bytes; with 512-byte slots it needs 2.
        auto a = Bytes(1000, 1), b = Bytes(7, 9), c = Bytes(s - 3, 3);
        w.Add("EVENT", a);
        // The deleted entry sits between live ones, so the listing has to step over it and still
        // find what follows. It is counted apart from the three listed.
        w.Add({"OLDONE", Bytes(5, 0), true});
        w.Add("Package", b);
        w.Add("EXACT", c);
        std::string path = fx.Write("LIB.RP5", w.Build());
        CQvLibrary lib;
        // The starting value differs from the stored kind, so the check below proves that LibOpen
        // set it.
        std::uint16_t kind = 99;
        LibHandleGuard h(lib, lib.LibOpen(path, LIB_OPEN_READ, &kind));
        ASSERT_TRUE(h) << s << " " << lib.LibErrorText();
        EXPECT_EQ(kind, 5);
        auto list = lib.LibListEntries(h.get());
        ASSERT_EQ(list.size(), 3u);
        EXPECT_EQ(lib.DeletedEntryCount(), 1);
        EXPECT_EQ(list[0].name, "EVENT");
        EXPECT_EQ(list[1].name, "Package");
        EXPECT_EQ(ReadEntry(lib, h.get(), "event", a.size()), a);
        EXPECT_EQ(ReadEntry(lib, h.get(), "PACKAGE", b.size()), b);
        EXPECT_EQ(ReadEntry(lib, h.get(), "exact", c.size()), c);
        // The stored spelling comes back.
        EXPECT_EQ(lib.LibFindEntry(h.get(), "package")->name, "Package");
    }
}

TEST(LibFile, DefaultExtensionAndMissingFile) {
    Fixture fx;
    reportlib::LibraryWriter w;
    w.Add("R", Bytes(3, 0));
    fx.Write("ZEPHOR.RP5", w.Build());
    CQvLibrary lib;
    std::uint16_t kind;
    LibHandleGuard h(lib, lib.LibOpen((fx.dir.path() / "ZEPHOR").string(), LIB_OPEN_READ, &kind));
    EXPECT_TRUE(h);
    // A dot in a folder name does not count as an extension, but a dot at the end of the file name
    // does and stops the default from being added.
    EXPECT_EQ(CQvLibrary::WithDefaultExtension("a\\b.c\\ZEPHOR", "RP5"), "a\\b.c\\ZEPHOR.RP5");
    EXPECT_EQ(CQvLibrary::WithDefaultExtension("ZEPHOR.", "RP5"), "ZEPHOR.");
    EXPECT_EQ(lib.LibOpen((fx.dir.path() / "NONE").string(), LIB_OPEN_READ, &kind), nullptr);
    EXPECT_EQ(lib.LastError(), LIB_ERR_OPEN);
    EXPECT_EQ(lib.LibErrorText(), "Library error (cannot open file)");
}

TEST(LibFile, ReadAcrossSlotBoundaries) {
    Fixture fx;
    reportlib::LibraryWriter w({32, 5, 3});
    auto a = Bytes(29 * 2, 5);  // exactly two slots of data
    w.Add("A", a);
    std::string path = fx.Write("L.RP5", w.Build());
    CQvLibrary lib;
    std::uint16_t kind;
    LibHandleGuard h(lib, lib.LibOpen(path, LIB_OPEN_READ, &kind));
    auto node = lib.LibFindEntry(h.get(), "A");
    lib.LibSeek(h.get(), node->firstSlot);
    std::uint8_t buf[64];
    // Exactly the data of the first slot: the cursor stays at its end.
    ASSERT_EQ(lib.LibRead(h.get(), 29, buf), 0);
    EXPECT_EQ(h.get()->cursorSlot, node->firstSlot);
    // The offset counts the 3 link bytes too: 3 + 29 = 32, the end of the slot. The link is
    // followed only when the next read needs more data, so reading an entry to its exact end is no
    // error.
    EXPECT_EQ(h.get()->cursorOffset, 32);
    ASSERT_EQ(lib.LibRead(h.get(), 29, buf + 29), 0);
    EXPECT_EQ(std::vector<std::uint8_t>(buf, buf + 58), a);
    // Past the end of the chain: 257, the cursor stays.
    auto slot = h.get()->cursorSlot;
    EXPECT_EQ(lib.LibRead(h.get(), 1, buf), 1);
    EXPECT_EQ(lib.LastError(), LIB_ERR_END_OF_CHAIN);
    EXPECT_EQ(lib.LibErrorText(), "Library error (101)");
    EXPECT_EQ(h.get()->cursorSlot, slot);
}

TEST(LibFile, CreateAndReopen) {
    Fixture fx;
    std::string path = (fx.dir.path() / "qv.udf").string();
    CQvLibrary lib;
    std::string copy;
    // The slot size asked for is rounded down to a power of two, here from 100 to 64.
    QvLibHandle* h = lib.LibCreate(path, &copy, LIB_KIND_OLD, 100);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(copy, path);
    EXPECT_EQ(h->slotSize, 64);
    // An existing file is refused.
    EXPECT_EQ(lib.LibCreate(path, nullptr, 0, 64), nullptr);
    EXPECT_EQ(lib.LastError(), LIB_ERR_OPEN);
    lib.LibClose(h);

    std::uint16_t kind = 9;
    LibHandleGuard r(lib, lib.LibOpen(path, LIB_OPEN_READ, &kind));
    ASSERT_TRUE(r);
    EXPECT_EQ(kind, 0);
    EXPECT_TRUE(lib.LibListEntries(r.get()).empty());
    // An empty list can also come from a directory that could not be read, so the error code is
    // needed to tell the two apart.
    EXPECT_EQ(lib.LastError(), 0);

    // Sizes are held between 32 and 512 whatever is asked for.
    EXPECT_EQ(CQvLibrary::RoundSlotSize(1000), 512u);
    EXPECT_EQ(CQvLibrary::RoundSlotSize(10), 32u);
}

TEST(LibFile, LongEntryReadBackThroughTheCache) {
    Fixture fx;
    reportlib::LibraryWriter w({32, 5, 3});
    // 20000 bytes at 29 to a slot take 690 slots, which is over 43 blocks of 512 bytes against a
    // cache of six.
    auto data = Bytes(20000, 11);  // far more blocks than the cache holds
    w.Add("BIG", data);
    std::string path = fx.Write("big.rp5", w.Build());
    CQvLibrary lib;
    std::uint16_t kind;
    LibHandleGuard r(lib, lib.LibOpen(path, LIB_OPEN_READ, &kind));
    ASSERT_TRUE(r);
    EXPECT_EQ(ReadEntry(lib, r.get(), "BIG", data.size()), data);
}

TEST(LibFile, SharingDeniesWritersWhileOpen) {
    Fixture fx;
    reportlib::LibraryWriter w;
    w.Add("A", Bytes(10, 0));
    std::string path = fx.Write("S.RP5", w.Build());
    CQvLibrary lib;
    std::uint16_t kind;
    LibHandleGuard reader(lib, lib.LibOpen(path, LIB_OPEN_READ, &kind));
    ASSERT_TRUE(reader);
    CQvLibrary other;
    LibHandleGuard second(other, other.LibOpen(path, LIB_OPEN_READ, &kind));
    EXPECT_TRUE(second);
    // Readers may share the file, but opening for writing is refused while they hold it. The
    // library code is the same as for a missing file; the platform error gives the reason.
    EXPECT_EQ(other.LibOpen(path, LIB_OPEN_READWRITE, &kind), nullptr);
    EXPECT_EQ(other.LastError(), LIB_ERR_OPEN);
    EXPECT_EQ(other.PlatformError(), EACCES);
}

// Damaged files: each case patches a good library and names the code it must end with.
struct Damage {
    const char* name;
    // The writer is passed along for its layout: after Build it can tell where each slot and entry
    // lies in the bytes being patched.
    std::function<void(std::vector<std::uint8_t>&, const reportlib::LibraryWriter&)> patch;
    // True when LibOpen itself must refuse the file; false when it opens and the damage comes out
    // only in listing or reading.
    bool openFails;
    int code;
};

TEST(LibFile, DamagedLibrariesEndWithTheirCode) {
    // A link is stored high byte, low byte, middle byte, so 0x7FFF becomes 00 FF 7F.
    auto link = [](std::vector<std::uint8_t>& f, std::size_t off, std::uint32_t to) {
        f[off] = std::uint8_t(to >> 16);
        f[off + 1] = std::uint8_t(to);
        f[off + 2] = std::uint8_t(to >> 8);
    };
    // Header damage is found on opening, damage to directory or chains only when they are walked.
    // The slot size is a little-endian word at 19, so bytes 0 and 4 make 1024. In slot 1 the link
    // takes 3 bytes and the entry count 2, which puts the first name's length at offset 5.
    std::vector<Damage> cases = {
        {"empty file", [](auto& f, auto&) { f.clear(); }, true, LIB_ERR_DISK},
        {"marker 0", [](auto& f, auto&) { f[3] = 0; }, true, LIB_ERR_REVISION},
        {"revision 4", [](auto& f, auto&) { f[4] = 4; }, true, LIB_ERR_REVISION},
        {"slot size 48", [](auto& f, auto&) { f[19] = 48; }, true, LIB_ERR_REVISION},
        {"slot size 1024", [](auto& f, auto&) { f[19] = 0; f[20] = 4; }, true, LIB_ERR_REVISION},
        {"entry link beyond next unused",
         [&](auto& f, auto& w) { link(f, w.SlotOffset(w.FirstSlot(0)), 0x7FFF); }, false, LIB_ERR_SLOT},
        {"entry chain cut short", [&](auto& f, auto& w) { link(f, w.SlotOffset(w.FirstSlot(0) + 1), 0); },
         false, LIB_ERR_END_OF_CHAIN},
        {"block count beyond the file", [](auto& f, auto&) { f.resize(f.size() - 512); }, false, LIB_ERR_DISK},
        {"entry chain runs into the directory", [&](auto& f, auto& w) { link(f, w.SlotOffset(w.FirstSlot(0)), 1); },
         false, LIB_ERR_END_OF_CHAIN},
        {"name longer than 80", [](auto& f, auto& w) { f[w.SlotOffset(1) + 5] = 81; }, false, LIB_ERR_DIRECTORY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture fx;
        reportlib::LibraryWriter w({32, 5, 3});
        w.Add("A", Bytes(1000, 1));
        auto bytes = w.Build();
        c.patch(bytes, w);
        std::string path = fx.Write("D.RP5", bytes);
        CQvLibrary lib;
        std::uint16_t kind;
        QvLibHandle* h = lib.LibOpen(path, LIB_OPEN_READ, &kind);
        // There is no handle to guard or read from after a failed open, so the case ends here.
        if (c.openFails) {
            EXPECT_EQ(h, nullptr);
            EXPECT_EQ(lib.LastError(), c.code);
            continue;
        }
        ASSERT_NE(h, nullptr);
        LibHandleGuard g(lib, h);
        std::vector<std::uint8_t> out(1000);
        int code = 0;
        auto list = lib.LibListEntries(h);
        // An empty list means the directory failed, and its code is the result. Otherwise the
        // entry is read in full: 1000 bytes need all 35 slots, so the walk must meet the patched
        // link.
        if (list.empty()) {
            code = lib.LastError();
        } else {
            lib.LibSeek(h, list[0].firstSlot);
            if (lib.LibRead(h, out.size(), out.data()) != 0) code = lib.LastError();
        }
        EXPECT_EQ(code, c.code) << CQvLibrary::LibErrorText(code);
    }
}

TEST(LibFile, LoopingEntryChainEndsTheStream) {
    Fixture fx;
    reportlib::LibraryWriter w({32, 5, 3});
    w.Add("A", Bytes(1000, 1));
    auto bytes = w.Build();
    std::size_t third = w.SlotOffset(w.FirstSlot(0) + 2);
    // The third slot now leads back to the first, so the chain gives the same 87 bytes over and
    // over.
    bytes[third] = 0;
    bytes[third + 1] = std::uint8_t(w.FirstSlot(0));
    bytes[third + 2] = 0;
    std::string path = fx.Write("L.RP5", bytes);
    CQvLibrary lib;
    std::uint16_t kind;
    LibHandleGuard h(lib, lib.LibOpen(path, LIB_OPEN_READ, &kind));
    lib.LibSeek(h.get(), w.FirstSlot(0));
    // A stream has no length of its own: the reader goes on until its content ends. A chain that
    // comes back on itself must end with an error within the file's slot count.
    std::uint8_t buf[10];
    // The limit of 100000 in the loop keeps the test itself from hanging should the error not
    // come.
    std::size_t read = 0;
    while (lib.LibRead(h.get(), sizeof buf, buf) == 0 && read < 100000) read += sizeof buf;
    EXPECT_EQ(lib.LastError(), LIB_ERR_END_OF_CHAIN);
    EXPECT_LE(read, std::size_t(w.NextUnused() + 1) * 29);
}

TEST(LibFile, LoopingDirectoryDoesNotHang) {
    Fixture fx;
    reportlib::LibraryWriter w({32, 5, 3});
    // Ten names do not fit in the 29 data bytes of one slot, so the directory is a chain that can
    // be bent back.
    for (int i = 0; i < 10; ++i) w.Add("ENTRY" + std::to_string(i), Bytes(4, 0));
    auto bytes = w.Build();
    // Directory count says 65535 and its chain turns back to its first slot.
    bytes[w.SlotOffset(1) + 3] = 0xFF;
    bytes[w.SlotOffset(1) + 4] = 0xFF;
    // The directory runs from slot 1 up to the slot before the first entry's data, so this is its
    // last slot.
    std::uint32_t lastDir = w.FirstSlot(0) - 1;
    bytes[w.SlotOffset(lastDir)] = 0;
    bytes[w.SlotOffset(lastDir) + 1] = 1;
    bytes[w.SlotOffset(lastDir) + 2] = 0;
    std::string path = fx.Write("LOOP.RP5", bytes);
    CQvLibrary lib;
    std::uint16_t kind;
    LibHandleGuard h(lib, lib.LibOpen(path, LIB_OPEN_READ, &kind));
    // A directory that fails part way gives no entries at all, not those read before the fault.
    EXPECT_TRUE(lib.LibListEntries(h.get()).empty());
    EXPECT_NE(lib.LastError(), 0);
    // A name that is not there cannot end the search early, so the lookup has to get out of the
    // loop by itself.
    EXPECT_FALSE(lib.LibFindEntry(h.get(), "NOPE"));
}

// Codes without a wording of their own are shown in hexadecimal: 512 is 0x200 and gives "200".
TEST(LibFile, ErrorTexts) {
    EXPECT_EQ(CQvLibrary::LibErrorText(512), "Library error (200)");
    EXPECT_EQ(CQvLibrary::LibErrorText(514), "Library error (no such name)");
    EXPECT_EQ(CQvLibrary::LibErrorText(258), "Library error (insufficient memory)");
    EXPECT_EQ(CQvLibrary::LibErrorText(264), "Library error (invalid file revision)");
}

TEST(LibFile, CacheKeepsSixBlocksAndEvictsTheOldest) {
    Fixture fx;
    // With slots of 512 bytes each entry has a block to itself, so reading an entry loads exactly
    // one more block.
    reportlib::LibraryWriter w({512, 5, 3});
    for (int i = 0; i < 8; ++i) w.Add("E" + std::to_string(i), std::vector<std::uint8_t>(10, std::uint8_t('a' + i)));
    std::string path = fx.Write("C.RP5", w.Build());
    CQvLibrary lib;
    std::uint16_t kind;
    LibHandleGuard h(lib, lib.LibOpen(path, LIB_OPEN_READ, &kind));
    auto readFirstByte = [&](std::uint32_t slot) {
        std::uint8_t b = 0;
        lib.LibSeek(h.get(), slot);
        EXPECT_EQ(lib.LibRead(h.get(), 1, &b), 0);
        return b;
    };
    // Change a block on disk behind the cache's back: only a block that was evicted sees it.
    auto patch = [&](std::uint32_t slot, std::uint8_t value) {
        // The file is changed through a plain descriptor, past the library, so its cache learns
        // nothing of the new byte. The offset of 3 skips the slot's link and hits the byte
        // readFirstByte returns.
        int fd = ::open(path.c_str(), O_WRONLY);
        ::pwrite(fd, &value, 1, off_t(w.SlotOffset(slot) + 3));
        ::close(fd);
    };
    std::uint32_t s0 = w.FirstSlot(0);
    EXPECT_EQ(readFirstByte(s0), 'a');
    patch(s0, 'X');
    for (int i = 1; i <= 4; ++i) readFirstByte(w.FirstSlot(std::size_t(i)));  // 6 blocks with the header's
    EXPECT_EQ(readFirstByte(s0), 'a');  // still cached
    // Seven blocks other than s0 are asked for, more than the six the cache holds, so s0 cannot
    // still be among them.
    for (int i = 1; i <= 7; ++i) readFirstByte(w.FirstSlot(std::size_t(i)));
    EXPECT_EQ(readFirstByte(s0), 'X');  // evicted, read again from the file
}
