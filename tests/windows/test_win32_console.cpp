#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "models/os/windows/win32_console.h"

namespace {

struct Decoding {
    const char *name;
    unsigned codePage;
    std::string bytes;
    std::wstring text;
};

class DecodeCodePage : public ::testing::TestWithParam<Decoding> {};

TEST_P(DecodeCodePage, ReadsBytesAsTheCodePageDefinesThem)
{
    const Decoding &d = GetParam();
    EXPECT_EQ(win32::decodeCodePage(d.codePage, d.bytes), d.text);
}

INSTANTIATE_TEST_SUITE_P(ConsoleCodePages, DecodeCodePage,
                         ::testing::Values(Decoding{"oem850_accented", 850,
                                                    "Caf\x82 \x9a"
                                                    "bersicht",
                                                    L"Caf\u00e9 \u00dcbersicht"},
                                           Decoding{"oem437_omega", 437, "Caf\x82 \xea", L"Caf\u00e9 \u03a9"},
                                           Decoding{"oem850_same_byte_other_letter", 850, "\xea", L"\u00db"},
                                           Decoding{"utf8", CP_UTF8, "Caf\xc3\xa9", L"Caf\u00e9"},
                                           Decoding{"utf8_malformed_is_replaced", CP_UTF8,
                                                    "a\xff"
                                                    "b",
                                                    L"a\ufffd"
                                                    L"b"},
                                           Decoding{"nothing", 850, "", L""}),
                         [](const ::testing::TestParamInfo<Decoding> &info) { return std::string(info.param.name); });

TEST(ConsoleCodePage, IsTheConsolesOrTheOemCodePage)
{
    const UINT console = GetConsoleOutputCP();
    EXPECT_EQ(win32::consoleCodePage(), console != 0 ? console : GetOEMCP());
    EXPECT_NE(win32::consoleCodePage(), 0u);
}

TEST(ConsoleCodePage, WithoutAConsoleItIsTheOemCodePage)
{
    // A console of our own may be there (Wine gives one to a console program); detached, the
    // children would each get a new console in the OEM code page.
    FreeConsole();
    EXPECT_EQ(win32::consoleCodePage(), GetOEMCP());
}

} // namespace
