#pragma once

#include <cwctype>
#include <map>
#include <optional>
#include <string>
#include <string_view>

// Which paths a file icon may be asked for, and the per-instance cache of answers. Plain C++
// shared by the Win32 extractor and the simulated one.

namespace os::fileicon {

inline bool isBlank(wchar_t c)
{
    switch (c) {
    case L' ':
    case L'\t':
    case L'\n':
    case L'\r':
    case L'\v':
    case L'\f':
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

inline std::wstring trimmed(std::wstring_view path)
{
    std::size_t begin = 0;
    std::size_t end = path.size();
    while (begin < end && isBlank(path[begin]))
        ++begin;
    while (end > begin && isBlank(path[end - 1]))
        --end;
    return std::wstring(path.substr(begin, end - begin));
}

inline std::wstring cacheKey(std::wstring_view trimmedPath)
{
    std::wstring key(trimmedPath);
    for (wchar_t &c : key)
        c = (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : static_cast<wchar_t>(std::towlower(c));
    return key;
}

// The drive letter (upper case) of a fully qualified path on a drive ("C:\x", "\\?\C:\x",
// "\\.\C:\x"); nothing for everything else. Asking the shell about a UNC path
// ("\\server\share", "\\?\UNC\...", "\\?\GLOBALROOT\Device\Mup\...") would connect to that server
// with the user's credentials, and relative or drive-rooted paths ("x.exe", "\x", "C:x")
// resolve against a current folder that may itself be a share, so none of them is asked about.
// Whether the drive itself is remote (a mapped network drive) is the caller's question.
inline std::optional<wchar_t> localDriveLetter(std::wstring_view path)
{
    std::wstring p(path);
    for (wchar_t &c : p)
        if (c == L'/')
            c = L'\\';
    std::wstring_view rest(p);
    if (rest.size() >= 4 && rest[0] == L'\\' && (rest[1] == L'\\' || rest[1] == L'?') &&
        (rest[2] == L'?' || rest[2] == L'.') && rest[3] == L'\\')
        rest.remove_prefix(4); // \\?\, \\.\ and \??\ device forms
    else if (rest.size() >= 2 && rest[0] == L'\\' && rest[1] == L'\\')
        return std::nullopt;
    if (rest.size() < 3 || rest[1] != L':' || rest[2] != L'\\')
        return std::nullopt;
    const wchar_t letter = rest[0];
    if (letter >= L'a' && letter <= L'z')
        return static_cast<wchar_t>(letter - L'a' + L'A');
    if (letter >= L'A' && letter <= L'Z')
        return letter;
    return std::nullopt;
}

// Answers per path for the life of one instance, failures included: a file that has no icon is
// not asked about again. Two spellings of a path that differ only in letter case share an entry.
template <class Bytes> class IconCache {
public:
    // extract(trimmedPath) gives the bytes or nothing; an empty path gives nothing uncached.
    template <class Extract> std::optional<Bytes> get(std::wstring_view path, Extract &&extract)
    {
        const std::wstring trimmedPath = trimmed(path);
        if (trimmedPath.empty())
            return std::nullopt;
        const std::wstring key = cacheKey(trimmedPath);
        if (auto it = _entries.find(key); it != _entries.end())
            return it->second;
        std::optional<Bytes> result = extract(trimmedPath);
        _entries.emplace(key, result);
        return result;
    }

    std::size_t size() const { return _entries.size(); }

private:
    std::map<std::wstring, std::optional<Bytes>> _entries;
};

} // namespace os::fileicon
