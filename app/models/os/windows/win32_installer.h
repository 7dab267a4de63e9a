#pragma once

#include <optional>
#include <string>

namespace win32 {

// A file held open for reading with read sharing only: while it is held, no process can write,
// rename, replace or delete it.
class HeldFile {
public:
    explicit HeldFile(const std::wstring &path);
    ~HeldFile();
    HeldFile(const HeldFile &) = delete;
    HeldFile &operator=(const HeldFile &) = delete;

    bool isOpen() const;
    // The SHA-256 of the whole file read through this handle, as 64 lower-case hex digits;
    // nothing when reading or hashing fails.
    std::optional<std::string> sha256Hex();

private:
    void *_handle;
};

// SHA-256 of bytes as 64 lower-case hex digits (CNG).
std::optional<std::string> sha256Hex(const void *data, std::size_t size);

struct InstallerLaunch {
    bool verified = false;
    long long code = 0; // ShellExecuteW's answer; 0 when nothing was started
};

// Holds the file, compares its SHA-256 with `expectedSha256` in constant time, starts it with
// ShellExecuteW("open", SW_SHOWNORMAL) and releases it after the shell has answered.
InstallerLaunch launchVerifiedInstaller(const std::wstring &path, const std::string &expectedSha256);

} // namespace win32
