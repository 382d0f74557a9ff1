/*
 * Table tests of the path helpers on Linux paths, where a "\" is part of a name, plus JoinPath and
 * IsPathSeparator.
 */
#include "infra/FilePath.h"

#include <gtest/gtest.h>

#include <string>

using namespace korvant;

// "/" is the only separator: a "\" belongs to the name it stands in.
TEST(FilePath, NamesFoldersAndExtensionsOfLinuxPaths) {
    // A name that starts with '.' loses all of it as an extension ("/media/.hidden" becomes
    // "/media/"), and only the last dot counts ("clip.tar.gz" keeps ".tar").
    const struct {
        const char* Path;
        const char* Name;
        const char* Folder;
        const char* WithoutExtension;
    } cases[] = {
        {"/media/card/DCIM/FILE0001.MOV", "FILE0001.MOV", "/media/card/DCIM", "/media/card/DCIM/FILE0001"},
        {"/media/card/a\\b.mov", "a\\b.mov", "/media/card", "/media/card/a\\b"},
        {"C:\\DCIM\\FILE0001.MOV", "C:\\DCIM\\FILE0001.MOV", "", "C:\\DCIM\\FILE0001"},
        {"/media/card/DCIM/", "", "/media/card", "/media/card/DCIM/"},
        {"/media/card.d/DCIM", "DCIM", "/media/card.d", "/media/card.d/DCIM"},
        {"clip.mov", "clip.mov", "", "clip"},
        {"/clip.mov", "clip.mov", "/", "/clip"},
        {"/", "", "/", "/"},
        {"", "", "", ""},
        {"/media/.hidden", ".hidden", "/media", "/media/"},
        {"/media/clip.tar.gz", "clip.tar.gz", "/media", "/media/clip.tar"},
    };
    for (const auto& c : cases) {
        // Each failure names the path of its case.
        SCOPED_TRACE(c.Path);
        EXPECT_EQ(FileNameOf(c.Path), c.Name);
        EXPECT_EQ(FolderOf(c.Path), c.Folder);
        EXPECT_EQ(WithoutExtension(c.Path), c.WithoutExtension);
    }
    EXPECT_EQ(JoinPath("/media/card", "GPS"), "/media/card/GPS");
    // Joining onto the root adds no second '/'.
    EXPECT_EQ(JoinPath("/", "GPS"), "/GPS");
    // A trailing "\" is no separator, so a '/' is still added after it.
    EXPECT_EQ(JoinPath("/media/a\\", "GPS"), "/media/a\\/GPS");
    EXPECT_TRUE(IsPathSeparator('/'));
    EXPECT_FALSE(IsPathSeparator('\\'));
}
