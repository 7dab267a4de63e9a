#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "host_test_support.h"
#include "quorvane_engine.h"
#include "single_instance.h"

using namespace hosttest;

namespace {

// Each case runs the real host program beside the stub engine, with its own roaming folder.
class HostProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CreateDirectoryW((_scratch / L"roaming").c_str(), nullptr);
        _variables.set(L"APPDATA", _scratch / L"roaming");
        _variables.set(L"QUORVANE_STUB_RECORD", _scratch / L"record.txt");
        _variables.set(L"QUORVANE_STUB_ENGINE", nullptr);
    }

    std::string log() const { return readFile(_scratch / L"roaming\\Quorvane\\logs\\Quorvane.log").value_or(""); }
    std::string recorded() const { return readFile(_scratch / L"record.txt").value_or(""); }
    static std::size_t occurrences(const std::string &text, const std::string &needle)
    {
        std::size_t found = 0;
        for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
            ++found;
        return found;
    }
    std::size_t count(const std::string &needle) const { return occurrences(log(), needle); }
    // The names of the minidumps in the log folder.
    std::vector<std::wstring> dumpFiles() const
    {
        std::vector<std::wstring> names;
        WIN32_FIND_DATAW data;
        HANDLE find = FindFirstFileW((_scratch / L"roaming\\Quorvane\\logs\\*.dmp").c_str(), &data);
        if (find == INVALID_HANDLE_VALUE)
            return names;
        do
            names.emplace_back(data.cFileName);
        while (FindNextFileW(find, &data));
        FindClose(find);
        return names;
    }

    // The first instance's window, once it exists.
    static HWND waitForWindow(const HostProcess &process)
    {
        for (int i = 0; i < 600; ++i) {
            if (HWND window = FindWindowW(host::windowClassNameW, host::windowTitleW))
                return window;
            if (process.wait(0))
                return nullptr;
            Sleep(50);
        }
        return nullptr;
    }

    ScratchFolder _scratch{L"process"};
    ScopedVariables _variables;
};

} // namespace

TEST_F(HostProcessTest, RunsHiddenHandsSecondStartsOverAndEndsWithItsWindow)
{
    HostProcess first({L"--show=false", L"\u00e4"});
    ASSERT_TRUE(first.started());
    HWND window = waitForWindow(first);
    ASSERT_NE(window, nullptr) << log();
    EXPECT_FALSE(IsWindowVisible(window)); // the host never shows it itself

    struct Case {
        const char *name;
        std::vector<std::wstring> arguments;
        int before; // SW_HIDE or SW_SHOWMINIMIZED
        bool visibleAfter;
    };
    const Case cases[] = {
        {"--show=false in capitals exits silently", {L"--SHOW=FALSE"}, SW_HIDE, false},
        {"the last switch wins: hidden", {L"--show=true", L"--show=false"}, SW_HIDE, false},
        {"the last switch wins: shown", {L"--show=false", L"--show=true"}, SW_HIDE, true},
        {"a padded switch is no switch", {L" --show=false"}, SW_HIDE, true},
        {"no arguments restores a minimised window", {}, SW_SHOWMINIMIZED, true},
    };
    // The view records each painting: a window that only says it is visible is never painted.
    const auto paintings = [this] { return occurrences(recorded(), "paint\n"); };
    std::size_t handOvers = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ShowWindow(window, c.before);
        const std::size_t paintedBefore = paintings();
        HostProcess second(c.arguments);
        EXPECT_EQ(second.wait(), std::optional<DWORD>(0));
        EXPECT_EQ(count("NATIVE: Another instance is already running; exiting this runner\r\n"), ++handOvers);
        EXPECT_EQ(bool(IsWindowVisible(window)), c.visibleAfter);
        if (c.visibleAfter) {
            EXPECT_FALSE(IsIconic(window));
            // The view paints on the first instance's thread, after the hand-over has returned.
            for (int i = 0; i < 100 && paintings() == paintedBefore; ++i)
                Sleep(50);
            EXPECT_GT(paintings(), paintedBefore) << recorded();
        }
    }
    // Second starts never load the engine.
    const std::string record = recorded();
    EXPECT_EQ(record.find("create assets="), record.rfind("create assets="));

    PostMessageW(window, QUORVANE_HOST_DESTROY_MESSAGE, 0, 0);
    EXPECT_EQ(first.wait(), std::optional<DWORD>(0));
    const std::string text = log();
    for (const char *line : {"NATIVE: Windows runner started\r\n", "NATIVE: COM initialisation returned 0x00000000\r\n",
                             "NATIVE: Windows message loop ended: result=0, exit_code=0\r\n",
                             "NATIVE: Windows runner shutdown completed\r\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    // The arguments, UTF-8, and the asset folder beside the program.
    std::string assets = QUORVANE_HOST_TEST_DIR;
    for (char &c : assets) {
        if (c == '/')
            c = '\\';
    }
    EXPECT_NE(record.find("create assets=Z:" + assets + "\\data\\kestrine_assets args=--show=false|\xc3\xa4\n"),
              std::string::npos)
        << record;
    EXPECT_NE(recorded().find("destroy\n"), std::string::npos);
}

TEST_F(HostProcessTest, ASecondStartWithoutAFirstWindowGivesUpAfterThirtyAttempts)
{
    HANDLE mutex = CreateMutexW(nullptr, TRUE, host::mutexNameW);
    ASSERT_NE(mutex, nullptr);
    const ULONGLONG started = GetTickCount64();
    HostProcess second({});
    EXPECT_EQ(second.wait(), std::optional<DWORD>(0));
    // 30 attempts with 100 ms between them; only the lower bound is certain.
    EXPECT_GE(GetTickCount64() - started, 2900u);
    CloseHandle(mutex);
    EXPECT_EQ(count("NATIVE: Another instance is already running; exiting this runner\r\n"), 1u);
    EXPECT_EQ(recorded(), "");
}

TEST_F(HostProcessTest, ACrashLeavesOneLineAndAMinidump)
{
    struct Case {
        const wchar_t *mode;
        const char *code;
        DWORD exitCode;
    };
    // The slow dump's threads hold deep stacks: under Wine it takes longer than the host waits.
    for (const Case &c : {Case{L"crash", "0xC0000005", 0xC0000005u}, Case{L"overflow", "0xC00000FD", 0xC00000FDu},
                          Case{L"crash-slow-dump", "0xC0000005", 0xC0000005u}}) {
        SCOPED_TRACE(c.mode);
        removeTree(_scratch / L"roaming\\Quorvane");
        ScopedVariables variables;
        variables.set(L"QUORVANE_STUB_ENGINE", c.mode);
        HostProcess host({});
        EXPECT_EQ(host.wait(), std::optional<DWORD>(c.exitCode));

        EXPECT_EQ(count(std::string("NATIVE: Unhandled Windows exception ") + c.code + " at "), 1u) << log();
        const std::string marker = "NATIVE: Crash dump written to ";
        const std::string text = log();
        const auto at = text.find(marker);
        if (at == std::string::npos) {
            // Wine 8's MiniDumpWriteDump never returns for its own process; the host then gives up
            // on the dump and still ends, and the dump cut off there leaves no file.
            EXPECT_EQ(count("NATIVE: The crash dump did not finish in time\r\n"), 1u) << text;
            EXPECT_EQ(dumpFiles(), std::vector<std::wstring>{});
            continue;
        }
        const std::string path = text.substr(at + marker.size(), text.find("\r\n", at) - at - marker.size());
        EXPECT_NE(path.find("\\Quorvane\\logs\\Quorvane-"), std::string::npos) << path;
        const auto dump = readFile(widen(path));
        ASSERT_TRUE(dump.has_value()) << path;
        EXPECT_EQ(dump->substr(0, 4), "MDMP");
        EXPECT_EQ(dumpFiles().size(), 1u);
    }
}

TEST_F(HostProcessTest, AnEngineThatRefusesItsViewEndsWithExitCodeOne)
{
    _variables.set(L"QUORVANE_STUB_ENGINE", L"refuse-view");
    HostProcess host({});
    EXPECT_EQ(host.wait(), std::optional<DWORD>(1));
    EXPECT_EQ(count("NATIVE: Failed to create the Kestrine window\r\n"), 1u) << log();
    EXPECT_NE(recorded().find("destroy\n"), std::string::npos) << recorded();
    EXPECT_EQ(FindWindowW(host::windowClassNameW, host::windowTitleW), nullptr);
}

TEST_F(HostProcessTest, AMissingOrBrokenApplicationLibraryEndsWithALineAndExitCodeOne)
{
    struct Case {
        const char *name;
        std::string library; // empty: none
        const char *line;
    };
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    const std::string otherDll = readFile(std::wstring(system) + L"\\version.dll").value_or("");
    ASSERT_FALSE(otherDll.empty());
    const Case cases[] = {
        {"missing", "", "NATIVE: Failed to load the application library: "},
        {"not a library", "MZ but nothing else", "NATIVE: Failed to load the application library: "},
        {"another library", otherDll, "NATIVE: The application library lacks the engine functions: "},
    };
    const std::string program = readFile(hostExecutable()).value_or("");
    ASSERT_FALSE(program.empty());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder(L"library");
        ASSERT_TRUE(writeFile(folder / L"quorvane.exe", program));
        if (!c.library.empty()) {
            ASSERT_TRUE(writeFile(folder / widen(QUORVANE_ENGINE_FILE), c.library));
        }
        removeTree(_scratch / L"roaming\\Quorvane");

        HostProcess host({}, folder / L"quorvane.exe");
        EXPECT_EQ(host.wait(), std::optional<DWORD>(1));
        EXPECT_EQ(count(c.line), 1u) << log();
    }
}
