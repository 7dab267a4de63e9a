#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>

#include "models/os/file_icon_bitmap.h"
#include "models/os/file_icon_rules.h"

namespace win32 {

// The icon Explorer shows for a file, as BMP bytes with full transparency. One per application
// instance; answers are cached for its lifetime, failures included.
class ApplicationIconExtractor {
public:
    // The shell's large icon for a path (the caller destroys it), or null.
    using ShellIconSource = std::function<HICON(const std::wstring &path)>;
    // Whether a drive letter names a local drive (fixed, removable, optical or RAM disk).
    using LocalDrive = std::function<bool(wchar_t letter)>;

    ApplicationIconExtractor();
    ApplicationIconExtractor(ShellIconSource shell, LocalDrive localDrive);

    // Never asks the shell about a network location: UNC and device paths, relative paths and
    // mapped network drives give nothing.
    std::optional<os::fileicon::Bytes> extract(const std::wstring &path);

    // The icon's pixels, or nothing; the handle stays the caller's.
    static std::optional<os::fileicon::Bytes> iconToBmp(HICON icon);
    static HICON shellIcon(const std::wstring &path);
    static bool isLocalDrive(wchar_t letter);

private:
    std::optional<os::fileicon::Bytes> extractUncached(const std::wstring &trimmedPath);

    ShellIconSource _shell;
    LocalDrive _localDrive;
    os::fileicon::IconCache<os::fileicon::Bytes> _cache;
};

} // namespace win32
