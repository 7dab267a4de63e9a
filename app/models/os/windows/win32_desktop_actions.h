#pragma once

#include <string>
#include <string_view>

namespace win32 {

// How a shell call ended. The caller turns it into the text the user sees.
enum class ShellStatus {
    done,
    refusedPath, // the text cannot travel as one operand (a double quote or a control character)
    notAFolder,  // the path exists but is a file
    failed,      // Windows refused; code says why
};

struct ShellOutcome {
    ShellStatus status = ShellStatus::done;
    // ShellExecute results and GetLastError values in decimal, HRESULTs as 0x%08X.
    std::wstring code;

    bool ok() const { return status == ShellStatus::done; }
};

// A path handed to the shell must stay one operand: a double quote would end it early,
// and no file name holds a control character.
bool isShellSafePath(std::wstring_view path);

// The system folder (GetSystemDirectoryW), e.g. C:\Windows\System32; empty when Windows does
// not answer. Programs are started from here by full path, so a program of the same name in
// the working folder or on PATH is never picked up.
std::wstring systemDirectory();
// <system folder>\<fileName>; empty when the system folder is unknown or the name is not a
// plain file name.
std::wstring systemProgramPath(std::wstring_view fileName);

// Opens the containing folder with the item selected (SHOpenFolderAndSelectItems); the item
// must exist.
ShellOutcome selectInExplorer(const std::wstring &path);
// Opens a folder that exists and is a directory (ShellExecuteW "explore").
ShellOutcome exploreFolder(const std::wstring &path);
// The shell's properties dialog for a file or folder.
ShellOutcome showFileProperties(const std::wstring &path);
// A console of the system folder (services.msc, taskschd.msc) in mmc.exe, started detached.
ShellOutcome openMmcSnapIn(std::wstring_view snapInFileName);
// taskmgr.exe of the system folder, started detached.
ShellOutcome openTaskManager();
// The default browser on an address that already passed the caller's checks; anything but a
// plain https address is refused here as well.
ShellOutcome openUrl(const std::wstring &url);

} // namespace win32
