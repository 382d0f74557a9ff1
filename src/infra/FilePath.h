// Names within paths as Linux has them: "/" is the only separator and "\" is an ordinary
// character of a file name. Text another platform wrote with "\" (a recorder's zip entries, the
// settings' key paths) is split where it is read, under its own name.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace korvant {

// "/".
bool IsPathSeparator(char c);
// The last name of the path: "/a/b.mov" -> "b.mov", "b.mov" -> "b.mov", "/a/" -> "".
std::string FileNameOf(std::string_view path);
// The folder holding the path's last name, trailing separators ignored first: "/a/b.mov" -> "/a",
// "/a/b/" -> "/a", "/b.mov" -> "/", "b.mov" -> "".
std::string FolderOf(std::string_view path);
// `name` inside `folder`, with one separator between them: ("/a", "b") -> "/a/b", ("/", "b") ->
// "/b", ("", "b") -> "/b".
std::string JoinPath(std::string_view folder, std::string_view name);
// Where the extension of the path's last name starts (its "."), or npos; a name beginning with
// "." is all extension.
size_t ExtensionDot(std::string_view path);
// The path without the extension of its last name.
std::string WithoutExtension(std::string_view path);

} // namespace korvant
