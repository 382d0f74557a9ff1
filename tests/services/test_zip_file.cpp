/*
 * Checks TZipFile on archives held in memory: ones made by the test builder, by the zip tool and
 * by Python's zipfile. Each test loads the bytes with LoadFromString and then queries entries by
 * index through Count, FileName, FileSize and Extract, with Dirs holding folder entries apart from
 * the files. The cases cover stored and deflated data, out-of-range indices, name handling,
 * rejected layouts, empty results when inflating fails or expands too far, and archives that are
 * truncated or have flipped bits.
 */
#include "ZipTestSupport.h"
#include "services/ZipFile.h"

#include <gtest/gtest.h>

namespace korvant {
namespace {
using namespace test;

TEST(ZipFile, StoredAndDeflatedEntriesExtractExactly) {
    const std::string text = NoisyText(5000);
    // The trailing true marks the entry to be deflated, so entry 0 is stored and entry 1 is
    // packed.
    const std::string archive = BuildZip({{"stored.txt", "plain bytes"}, {"packed.txt", text, true}});
    TZipFile zip;
    ASSERT_TRUE(zip.LoadFromString(archive));
    ASSERT_EQ(zip.Count(), 2);
    EXPECT_EQ(zip.FileName(0), "stored.txt");
    EXPECT_EQ(zip.Extract(0), "plain bytes");
    EXPECT_EQ(zip.FileSize(1), 5000);
    // Both forms of the call must give back the same 5000 bytes.
    EXPECT_EQ(zip.Extract(1, true), text);
    EXPECT_EQ(zip.Extract(1), text);
    // Indices past the end or below zero do not fail: names and extractions come back empty and
    // the size comes back as -1.
    EXPECT_EQ(zip.FileName(2), "");
    EXPECT_EQ(zip.FileSize(-1), -1);
    EXPECT_EQ(zip.Extract(7), "");
}

TEST(ZipFile, ArchivesOfTheZipToolAndPythonRead) {
    TTempDir dir("zip_tools");
    std::filesystem::create_directories(dir / "src/a/b");
    const std::string noisy = NoisyText(3000);
    WriteFile(dir / "src/a/one.txt", noisy);
    WriteFile(dir / "src/a/b/two.bin", "two");
    // With -r the tool also writes folder entries for a/ and a/b/; Count must leave them out.
    ASSERT_EQ(RunShell("cd " + ShellQuote((dir / "src").string()) + " && zip -qr ../tool.zip a").Status, 0);
    TZipFile tool;
    ASSERT_TRUE(tool.LoadFromString(ReadFile(dir / "tool.zip")));
    ASSERT_EQ(tool.Count(), 2); // folder entries are not files
    for (int i = 0; i < tool.Count(); ++i) {
        // The order of entries in the tool's archive is not assumed, so the expected content is
        // picked by name.
        const std::string expected = tool.FileName(i) == "a/one.txt" ? noisy : "two";
        EXPECT_TRUE(tool.Extract(i) == expected) << tool.FileName(i);
    }
    ASSERT_EQ(tool.Dirs().size(), 2u);
    EXPECT_EQ(tool.Dirs()[0].Name, "a/");
    EXPECT_EQ(tool.Dirs()[0].FirstChild, 1);
    EXPECT_EQ(tool.Dirs()[1].FirstChild, -1);

    // The script writes one stored entry, one deflated copy of one.txt, one non-ASCII name and a
    // 5000-byte archive comment.
    const std::string python = PythonZip(dir / "py.zip", R"(
with zipfile.ZipFile(out, "w") as z:
    z.writestr("stored.dat", b"S" * 100, compress_type=zipfile.ZIP_STORED)
    z.write(os.path.join(os.path.dirname(out), "src/a/one.txt"), "deflated.dat", compress_type=zipfile.ZIP_DEFLATED)
    z.writestr("Привет.txt", b"hi")
    z.comment = b"c" * 5000
)");
    TZipFile py;
    ASSERT_TRUE(py.LoadFromString(python)); // the end record lies behind a comment of 5000 bytes
    ASSERT_EQ(py.Count(), 3);
    EXPECT_EQ(py.Extract(0), std::string(100, 'S'));
    EXPECT_TRUE(py.Extract(1) == noisy);
    EXPECT_EQ(py.FileName(2), "Привет.txt"); // a UTF-8 name stays as it is
}

TEST(ZipFile, OldCyrillicNamesListInTheSameLetters) {
    // "Привет" in code page 866, then a box-drawing byte, which keeps its byte (1251: "і").
    const std::string name = "\x8F\xE0\xA8\xA2\xA5\xE2\xB3\xF0.txt";
    TZipFile zip;
    ASSERT_TRUE(zip.LoadFromString(BuildZip({{name, "x"}})));
    EXPECT_EQ(zip.FileName(0), "Привет\u0456Ё.txt");
}

TEST(ZipFile, BadArchivesAreRejected) {
    const std::string good = BuildZip({{"a.txt", "hello"}});
    TZipFile zip;
    EXPECT_FALSE(zip.LoadFromString(""));
    EXPECT_FALSE(zip.LoadFromString("not a zip at all"));
    EXPECT_FALSE(zip.LoadFromString(BuildZip({})));
    // A directory larger than 100 MiB, and a directory offset beyond the archive.
    std::string huge = good;
    // With no archive comment the end record is the last 22 bytes; under the ZIP layout, offset 12
    // holds the directory size and offset 16 its offset. 104857601 is 100 MiB plus one byte.
    const size_t end = huge.size() - 22;
    huge.replace(end + 12, 4, LE32(104857601));
    EXPECT_FALSE(zip.LoadFromString(huge));
    std::string outside = good;
    outside.replace(end + 16, 4, LE32(0x7FFFFF00));
    EXPECT_FALSE(zip.LoadFromString(outside));
    // A local header offset outside the archive lists but extracts nothing.
    std::string badEntry = good;
    // Offset 42 of a central directory header is the local header offset. Listing reads only the
    // central directory, so the load succeeds and only Extract fails.
    const size_t central = badEntry.find("PK\x01\x02");
    badEntry.replace(central + 42, 4, LE32(0x10000000));
    ASSERT_TRUE(zip.LoadFromString(badEntry));
    EXPECT_EQ(zip.Extract(0), "");
}

TEST(ZipFile, FailedInflateAndBombsGiveEmptyResults) {
    std::string broken = BuildZip({{"a.txt", NoisyText(4000), true}});
    // The 30-byte fixed local header plus the 5-byte name "a.txt" puts index 35 at the first data
    // byte, assuming no extra field.
    broken[30 + 5] ^= 0x55; // inside the deflate stream
    broken[30 + 6] ^= 0x55;
    TZipFile zip;
    ASSERT_TRUE(zip.LoadFromString(broken));
    EXPECT_EQ(zip.Extract(0), "");

    // 20 MiB of zeros packed about a thousand to one.
    ASSERT_TRUE(zip.LoadFromString(BuildZip({{"bomb.bin", std::string(20 << 20, '\0'), true}})));
    EXPECT_EQ(zip.FileSize(0), 20 << 20);
    EXPECT_EQ(zip.Extract(0), "");
}

TEST(ZipFile, TruncatedAndBitFlippedArchivesNeverCrash) {
    const std::string good =
        BuildZip({{"d/", ""}, {"a.txt", NoisyText(300), true}, {"b.txt", "bee"}}, "note");
    TZipFile zip;
    // Every prefix from 0 to size-1 bytes is tried. Loads that succeed have every entry extracted,
    // and the test only needs the run to finish.
    for (size_t length = 0; length < good.size(); ++length) {
        if (zip.LoadFromString(good.substr(0, length)))
            for (int i = 0; i < zip.Count(); ++i)
                zip.Extract(i);
    }
    for (size_t at = 0; at < good.size(); ++at) {
        // Each byte has its lowest bit, its highest bit and then all bits flipped, one change per
        // archive.
        for (const uint8_t mask : {0x01, 0x80, 0xFF}) {
            std::string flipped = good;
            flipped[at] = static_cast<char>(flipped[at] ^ mask);
            if (zip.LoadFromString(flipped))
                for (int i = 0; i < zip.Count(); ++i)
                    zip.Extract(i);
        }
    }
    SUCCEED();
}

} // namespace
} // namespace korvant
