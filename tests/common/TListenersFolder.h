// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A folder of the listener's and a link to it in place of one of the program's own folders,
// <root>/base/org.app/<name>/, or of the application's folder above it: 100 old files, among them
// names the program gives itself (64 hex digits, a temporary file's), half of them in a folder
// called as the program's. Untouched() tells whether each is there as it was, and nothing else.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include <gtest/gtest.h>

class TListenersFolder {
public:
    enum TLink { lkOwnFolder, lkApplicationFolder };
    static constexpr TLink Links[] = {lkOwnFolder, lkApplicationFolder};

    TListenersFolder(const std::filesystem::path& root, const std::string& name, TLink link)
        : FOwnFolder((root / "base/org.app" / name).string() + "/"), FSeen(root / "listener" / name),
          FLink(link == lkOwnFolder ? root / "base/org.app" / name : root / "base/org.app")
    {
        std::filesystem::create_directories(FSeen);
        for (int i = 0; i < 100; ++i) {
            std::string file = i % 3 == 0 ? std::string(61, 'a') + std::to_string(100 + i) + (i % 4 ? "" : ".jpg")
                : i % 3 == 1              ? ".tmp-" + std::to_string(1000 + i)
                                          : "letter " + std::to_string(i) + ".txt";
            Add((i % 2 ? FSeen.parent_path() : FSeen) / file, "the listener's file " + std::to_string(i));
        }
        std::filesystem::create_directories(FLink.parent_path());
        std::filesystem::create_directory_symlink(link == lkOwnFolder ? FSeen : FSeen.parent_path(), FLink);
    }

    // The program's folder as it is asked to use it, ending in "/".
    const std::string& OwnFolder() const { return FOwnFolder; }
    // The link, as the line that refuses it names it.
    std::string Link() const { return FLink.string(); }
    // Where the program's files would land through the link.
    const std::filesystem::path& Seen() const { return FSeen; }

    // Another file of the listener's, old.
    void Add(const std::filesystem::path& path, const std::string& text)
    {
        std::ofstream(path, std::ios::binary) << text;
        const timespec old[2] = {{1000, 0}, {1000, 0}};
        ::utimensat(AT_FDCWD, path.c_str(), old, 0);
        FFiles[path] = text;
    }

    testing::AssertionResult Untouched() const
    {
        std::size_t found = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(FSeen.parent_path()))
            found += !entry.is_directory();
        if (found != FFiles.size())
            return testing::AssertionFailure() << found << " files for " << FFiles.size();
        for (const auto& [path, text] : FFiles) {
            std::ifstream in(path, std::ios::binary);
            if (std::string(std::istreambuf_iterator<char>(in), {}) != text)
                return testing::AssertionFailure() << path << " changed";
        }
        return testing::AssertionSuccess();
    }

private:
    std::string FOwnFolder;
    std::filesystem::path FSeen;
    std::filesystem::path FLink;
    std::map<std::filesystem::path, std::string> FFiles;
};
