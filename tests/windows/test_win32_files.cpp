#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "models/os/windows/win32_files.h"
#include "support/scratch_files.h"

namespace {

using wintest::ScratchFolder;

std::string read(const std::wstring &path)
{
    return wintest::readFile(path).value_or("<missing>");
}

void write(const std::wstring &path, const std::string &bytes)
{
    ASSERT_TRUE(wintest::writeFile(path, bytes));
}

} // namespace

// A store keeps its backup as a second name of the previous file and then renames the new text
// over the store's own name: the backup must keep the previous text.
TEST(Win32Files, ASecondNameKeepsTheFileWhenTheFirstIsReplaced)
{
    const ScratchFolder folder(L"files");
    const std::wstring store = folder / L"store.json";
    const std::wstring backup = folder / L"store.json.bak";
    const std::wstring next = folder / L"store.json.tmp";
    write(store, "[previous]");
    ASSERT_TRUE(win32::createHardLink(store, backup));
    EXPECT_EQ(read(backup), "[previous]");

    write(next, "[next]");
    ASSERT_TRUE(MoveFileExW(next.c_str(), store.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(read(store), "[next]");
    EXPECT_EQ(read(backup), "[previous]");
}

TEST(Win32Files, NoSecondNameOverAnotherFileOrForNoFile)
{
    const ScratchFolder folder(L"files");
    const std::wstring store = folder / L"store.json";
    const std::wstring backup = folder / L"store.json.bak";
    write(store, "[store]");
    write(backup, "[older]");
    EXPECT_FALSE(win32::createHardLink(store, backup));
    EXPECT_EQ(read(backup), "[older]");
    EXPECT_FALSE(win32::createHardLink(folder / L"store.json.tmp", folder / L"missing.bak"));
    EXPECT_EQ(read(folder / L"missing.bak"), "<missing>");
}

// The backup's fresh copy is renamed over the old backup: the old one is replaced in one step,
// the store keeps its text, and a missing source changes nothing.
TEST(Win32Files, ReplacingRenamesOverTheTargetInOneStep)
{
    const ScratchFolder folder(L"files");
    const std::wstring store = folder / L"store.json";
    const std::wstring backup = folder / L"store.json.bak";
    const std::wstring partial = folder / L"store.json.bak.part";
    write(store, "[store]");
    write(backup, "[older]");
    ASSERT_TRUE(win32::createHardLink(store, partial));
    ASSERT_TRUE(win32::replaceFile(partial, backup));
    EXPECT_EQ(read(backup), "[store]");
    EXPECT_EQ(read(store), "[store]");
    EXPECT_EQ(read(partial), "<missing>");

    EXPECT_FALSE(win32::replaceFile(partial, backup));
    EXPECT_EQ(read(backup), "[store]");
}
