#include "models/os/windows/win32_installer.h"

#include <windows.h>

#include <bcrypt.h>
#include <shellapi.h>

#include <vector>

namespace win32 {
namespace {

class Sha256 {
public:
    Sha256()
    {
        if (BCryptOpenAlgorithmProvider(&_algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) {
            _algorithm = nullptr;
            return;
        }
        if (BCryptCreateHash(_algorithm, &_hash, nullptr, 0, nullptr, 0, 0) != 0)
            _hash = nullptr;
    }
    ~Sha256()
    {
        if (_hash)
            BCryptDestroyHash(_hash);
        if (_algorithm)
            BCryptCloseAlgorithmProvider(_algorithm, 0);
    }
    bool ok() const { return _hash != nullptr; }
    bool add(const void *data, ULONG size)
    {
        return BCryptHashData(_hash, static_cast<PUCHAR>(const_cast<void *>(data)), size, 0) == 0;
    }
    std::optional<std::string> finish()
    {
        unsigned char digest[32];
        if (BCryptFinishHash(_hash, digest, sizeof digest, 0) != 0)
            return std::nullopt;
        static const char digits[] = "0123456789abcdef";
        std::string text;
        for (unsigned char byte : digest) {
            text += digits[byte >> 4];
            text += digits[byte & 0xf];
        }
        return text;
    }

private:
    BCRYPT_ALG_HANDLE _algorithm = nullptr;
    BCRYPT_HASH_HANDLE _hash = nullptr;
};

bool sameDigest(const std::string &a, const std::string &b)
{
    if (a.size() != b.size())
        return false;
    unsigned difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

} // namespace

HeldFile::HeldFile(const std::wstring &path)
    : _handle(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                          nullptr))
{
}

HeldFile::~HeldFile()
{
    if (isOpen())
        CloseHandle(_handle);
}

bool HeldFile::isOpen() const
{
    return _handle != INVALID_HANDLE_VALUE;
}

std::optional<std::string> HeldFile::sha256Hex()
{
    if (!isOpen())
        return std::nullopt;
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(_handle, start, nullptr, FILE_BEGIN))
        return std::nullopt;
    Sha256 hash;
    if (!hash.ok())
        return std::nullopt;
    std::vector<char> buffer(1 << 16);
    while (true) {
        DWORD read = 0;
        if (!ReadFile(_handle, buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr))
            return std::nullopt;
        if (read == 0)
            break;
        if (!hash.add(buffer.data(), read))
            return std::nullopt;
    }
    return hash.finish();
}

std::optional<std::string> sha256Hex(const void *data, std::size_t size)
{
    Sha256 hash;
    if (!hash.ok() || !hash.add(data, static_cast<ULONG>(size)))
        return std::nullopt;
    return hash.finish();
}

InstallerLaunch launchVerifiedInstaller(const std::wstring &path, const std::string &expectedSha256)
{
    InstallerLaunch outcome;
    HeldFile file(path);
    const std::optional<std::string> actual = file.sha256Hex();
    if (!actual || !sameDigest(*actual, expectedSha256))
        return outcome;
    outcome.verified = true;
    const std::wstring verb = L"open";
    const std::wstring target = path;
    const HINSTANCE answer = ShellExecuteW(nullptr, verb.c_str(), target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    outcome.code = static_cast<long long>(reinterpret_cast<INT_PTR>(answer));
    return outcome;
}

} // namespace win32
