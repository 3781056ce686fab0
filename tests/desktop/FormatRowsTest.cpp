// SPDX-License-Identifier: GPL-3.0-or-later
// The media layer's format rows against every place the program names the kinds of file it
// opens: the Open MP3 dialog's stored filter, the desktop entry, MPRIS, the AppStream metainfo
// and the MIME package. These are plain files kept by hand; a new row that one of them does not
// follow, or a type one of them names that no row plays, fails here.

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <QXmlStreamReader>

#include "ApplicationId.h"
#include "FileFilter.h"
#include "Formats.h"
#include "TBook.h"
#include "TCommands.h"
#include "TMpris2.h"
#include "TPlayer.h"
#include "TReader.h"

namespace {

using TTypes = std::vector<std::string>;

std::string ReadSource(const std::string& path)
{
    std::ifstream in(QUILLO_SOURCE_DIR + path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string DataFile(const char* suffix)
{
    return ReadSource(std::string("data/") + ApplicationId + suffix);
}

std::set<std::string> AsSet(const TTypes& types)
{
    return {types.begin(), types.end()};
}

TTypes RowTypes()
{
    TTypes types;
    for (const std::string_view type : mci::MimeTypes())
        types.emplace_back(type);
    return types;
}

// What the MIME package defines: each type with its globs.
std::vector<std::pair<std::string, TTypes>> PackageTypes()
{
    std::vector<std::pair<std::string, TTypes>> types;
    QXmlStreamReader xml(QByteArray::fromStdString(DataFile(".xml")));
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == u"mime-type")
            types.push_back({xml.attributes().value("type").toString().toStdString(), {}});
        else if (xml.name() == u"glob" && !types.empty())
            types.back().second.push_back(xml.attributes().value("pattern").toString().toStdString());
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return types;
}

// The program's own types: those its MIME package defines and no row plays (the bookmark's).
TTypes OwnTypes()
{
    const std::set<std::string> rows = AsSet(RowTypes());
    TTypes own;
    for (const auto& [type, globs] : PackageTypes())
        if (!rows.contains(type))
            own.push_back(type);
    return own;
}

TTypes DesktopEntryTypes()
{
    std::istringstream entry(DataFile(".desktop"));
    bool inEntry = false;
    TTypes types;
    for (std::string line; std::getline(entry, line);) {
        if (line.starts_with('['))
            inEntry = line == "[Desktop Entry]";
        if (!inEntry || !line.starts_with("MimeType="))
            continue;
        std::istringstream list(line.substr(line.find('=') + 1));
        for (std::string type; std::getline(list, type, ';');)
            if (!type.empty())
                types.push_back(type);
    }
    return types;
}

TTypes MetainfoTypes()
{
    TTypes types;
    QXmlStreamReader xml(QByteArray::fromStdString(DataFile(".metainfo.xml")));
    int providesDepth = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == u"provides")
            ++providesDepth;
        else if (xml.isEndElement() && xml.name() == u"provides")
            --providesDepth;
        else if (xml.isStartElement() && xml.name() == u"mediatype" && providesDepth > 0)
            types.push_back(xml.readElementText().trimmed().toStdString());
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return types;
}

TTypes MprisTypes()
{
    TPlayer player;
    TBook book(player, [](const String&) { return TBookInfo{}; });
    TCommands commands(player, {});
    const auto* mpris = new TMpris2(player, book, commands, {});  // the player's child
    TTypes types;
    for (const QString& type : mpris->property("SupportedMimeTypes").toStringList())
        types.push_back(type.toStdString());
    return types;
}

// "*.ext", no other wildcard, and a row plays ".ext" (in any case, as the dialog matches it).
bool NamesARowsExtension(const String& pattern)
{
    const std::string rest = pattern.substr(std::min<std::size_t>(1, pattern.size()));
    return pattern.starts_with("*.") && rest.find_first_of("*?[") == std::string::npos &&
           mci::FormatOf("book" + rest) != nullptr;
}

TEST(FormatRows, EveryFaceNamesTheRowsTypesAndTheProgramsOwnBothWays)
{
    TTypes expected = RowTypes();
    for (const std::string& type : OwnTypes())
        expected.push_back(type);
    ASSERT_GT(expected.size(), RowTypes().size()) << "the MIME package defines the bookmark's type";
    const std::pair<const char*, TTypes> faces[] = {
        {"desktop entry MimeType", DesktopEntryTypes()},
        {"MPRIS SupportedMimeTypes", MprisTypes()},
        {"metainfo <provides><mediatype>", MetainfoTypes()},
    };
    for (const auto& [face, types] : faces) {
        SCOPED_TRACE(face);
        EXPECT_EQ(AsSet(types), AsSet(expected));
        EXPECT_EQ(AsSet(types).size(), types.size()) << "a type named twice";
    }
}

// MP3 files first, then the books, then all files. What an entry but the last lists, a row
// must play; the rows may play more than it lists (a typed name is opened too).
TEST(FormatRows, TheOpenMp3DialogListsOnlyWhatARowPlays)
{
    const TStoredObject form = ReadStoredLayout(ReadSource("app/Unit1.dfm"));
    const TStoredValue* filter = nullptr;
    for (const TStoredObject& child : form.children)
        if (child.name == "Open" && child.className == "TOpenDialog")
            for (const TStoredProperty& property : child.properties)
                if (property.name == "Filter" && property.value.kind == TStoredValue::vaString)
                    filter = &property.value;
    ASSERT_NE(filter, nullptr);
    const std::vector<TFilterEntry> entries = ParseFilter(filter->text);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries.front().Patterns, std::vector<String>{"*.mp3"});
    EXPECT_EQ(entries.back().Patterns, std::vector<String>{"*"}) << "all files last";
    for (std::size_t i = 0; i + 1 < entries.size(); ++i)
        for (const String& pattern : entries[i].Patterns)
            EXPECT_TRUE(NamesARowsExtension(pattern)) << entries[i].Text << ": " << pattern;
}

// A glob of a row's type names that row's extension; a glob of the program's own type names no
// row's, so that a file the rows play is never taken for a bookmark.
TEST(FormatRows, TheMimePackageGlobsARowsExtensionOnlyForThatRowsType)
{
    const std::set<std::string> rows = AsSet(RowTypes());
    std::size_t globCount = 0;
    for (const auto& [type, globs] : PackageTypes())
        for (const std::string& glob : globs) {
            ++globCount;
            const mci::TFormat* format = NamesARowsExtension(glob) ? mci::FormatOf("book" + glob.substr(1)) : nullptr;
            if (rows.contains(type))
                EXPECT_TRUE(format && std::ranges::find(format->MimeTypes, type) != format->MimeTypes.end())
                    << type << " " << glob;
            else
                EXPECT_EQ(format, nullptr) << type << " takes " << glob << " from a row";
        }
    EXPECT_GT(globCount, 0u);
}

} // namespace
