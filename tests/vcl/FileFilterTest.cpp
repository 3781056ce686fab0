// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "FileFilter.h"

namespace {

struct TFilterCase {
    const char* Filter;
    std::vector<TFilterEntry> Expected;
};

void PrintTo(const TFilterCase& c, std::ostream* os)
{
    *os << '"' << c.Filter << '"';
}

class ParseFilterTest : public testing::TestWithParam<TFilterCase> {};

TEST_P(ParseFilterTest, GivesEntries)
{
    EXPECT_EQ(ParseFilter(GetParam().Filter), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(Filters, ParseFilterTest, testing::Values(
    // No "|": one entry shown as the whole filter, listing what it names.
    TFilterCase{"*.mp3", {{"*.mp3", {"*.mp3"}}}},
    TFilterCase{"*.mp3;*.mp2", {{"*.mp3;*.mp2", {"*.mp3", "*.mp2"}}}},
    TFilterCase{"Book Mark|*.bmk", {{"Book Mark", {"*.bmk"}}}},
    TFilterCase{"Text|*.txt|Audio|*.mp3;*.mp2", {{"Text", {"*.txt"}}, {"Audio", {"*.mp3", "*.mp2"}}}},
    // Blanks around patterns and empty ones between ";" are dropped; the text stays as written.
    TFilterCase{" Audio | *.mp3 ; ;*.mp2 ;", {{" Audio ", {"*.mp3", "*.mp2"}}}},
    TFilterCase{"M\xC3\xBCsik|*.m\xC3\xBCsik", {{"M\xC3\xBCsik", {"*.m\xC3\xBCsik"}}}},
    // A missing or blank pattern: the text serves as the pattern.
    TFilterCase{"*.mp3|", {{"*.mp3", {"*.mp3"}}}},
    TFilterCase{"Text|*.txt|*.mp3", {{"Text", {"*.txt"}}, {"*.mp3", {"*.mp3"}}}},
    TFilterCase{"A|;|B|*.b", {{"A", {"A"}}, {"B", {"*.b"}}}},
    // A blank text shows the pattern field.
    TFilterCase{"|*.bmk", {{"*.bmk", {"*.bmk"}}}},
    TFilterCase{" \t|*.a; *.b ", {{"*.a; *.b", {"*.a", "*.b"}}}},
    // Nothing in either: no entry, so "" and stray "|"s give no filter at all.
    TFilterCase{"Book Mark|*.bmk|", {{"Book Mark", {"*.bmk"}}}},
    TFilterCase{"Book Mark|*.bmk||", {{"Book Mark", {"*.bmk"}}}},
    TFilterCase{"||Book Mark|*.bmk", {{"Book Mark", {"*.bmk"}}}},
    TFilterCase{"", {}},
    TFilterCase{"|", {}},
    TFilterCase{"|||||", {}},
    TFilterCase{" ; | ;\t", {}}));

} // namespace
