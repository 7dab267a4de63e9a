#include "models/os/windows/win32_desktop_actions.h"

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <windows.h>

#include <cstdio>
#include <vector>

namespace win32 {
namespace {

// The shell may hand a call to extensions that need COM on this thread. The program's UI
// thread usually has it already (then in whatever mode it chose, which we keep).
class ComScope {
public:
    ComScope() : _result(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
    ~ComScope()
    {
        if (SUCCEEDED(_result))
            CoUninitialize();
    }
    ComScope(const ComScope &) = delete;
    ComScope &operator=(const ComScope &) = delete;

private:
    HRESULT _result;
};

ShellOutcome failedWith(unsigned long code)
{
    return {ShellStatus::failed, std::to_wstring(code)};
}

ShellOutcome failedWithHresult(HRESULT hr)
{
    wchar_t text[16];
    std::swprintf(text, 16, L"0x%08lX", static_cast<unsigned long>(hr));
    return {ShellStatus::failed, text};
}

// ShellExecute answers a value above 32 on success, an error code otherwise.
ShellOutcome fromShellExecute(HINSTANCE result)
{
    const auto code = reinterpret_cast<INT_PTR>(result);
    if (code > 32)
        return {};
    return failedWith(static_cast<unsigned long>(code));
}

bool isControl(wchar_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

bool isPlainFileName(std::wstring_view name)
{
    if (name.empty() || name == L"." || name == L"..")
        return false;
    for (wchar_t c : name) {
        if (isControl(c) || c == L'"' || c == L'\\' || c == L'/' || c == L':')
            return false;
    }
    return true;
}

ShellOutcome startSystemProgram(std::wstring_view fileName, const std::wstring &parameters)
{
    const std::wstring program = systemProgramPath(fileName);
    if (program.empty())
        return failedWith(ERROR_PATH_NOT_FOUND);
    ComScope com;
    return fromShellExecute(ShellExecuteW(nullptr, L"open", program.c_str(),
                                          parameters.empty() ? nullptr : parameters.c_str(), nullptr, SW_SHOWNORMAL));
}

} // namespace

bool isShellSafePath(std::wstring_view path)
{
    for (wchar_t c : path) {
        if (c == L'"' || isControl(c))
            return false;
    }
    return true;
}

std::wstring systemDirectory()
{
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const UINT n = GetSystemDirectoryW(buffer.data(), static_cast<UINT>(buffer.size()));
        if (n == 0)
            return {};
        if (n < buffer.size())
            return std::wstring(buffer.data(), n);
        buffer.resize(n); // n counts the terminating zero when the buffer was too small
    }
}

std::wstring systemProgramPath(std::wstring_view fileName)
{
    if (!isPlainFileName(fileName))
        return {};
    std::wstring folder = systemDirectory();
    if (folder.empty())
        return {};
    if (folder.back() != L'\\')
        folder += L'\\';
    return folder.append(fileName);
}

ShellOutcome selectInExplorer(const std::wstring &path)
{
    if (path.empty() || !isShellSafePath(path))
        return {ShellStatus::refusedPath, {}};
    ComScope com;
    PIDLIST_ABSOLUTE item = nullptr;
    HRESULT hr = SHParseDisplayName(path.c_str(), nullptr, &item, 0, nullptr);
    if (FAILED(hr))
        return failedWithHresult(hr);
    // With no child items the list names the one item to select inside its parent folder.
    hr = SHOpenFolderAndSelectItems(item, 0, nullptr, 0);
    CoTaskMemFree(item);
    if (FAILED(hr))
        return failedWithHresult(hr);
    return {};
}

ShellOutcome exploreFolder(const std::wstring &path)
{
    if (path.empty() || !isShellSafePath(path))
        return {ShellStatus::refusedPath, {}};
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return failedWith(GetLastError());
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return {ShellStatus::notAFolder, {}};
    ComScope com;
    return fromShellExecute(ShellExecuteW(nullptr, L"explore", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
}

ShellOutcome showFileProperties(const std::wstring &path)
{
    if (path.empty() || !isShellSafePath(path))
        return {ShellStatus::refusedPath, {}};
    ComScope com;
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_INVOKEIDLIST;
    info.lpVerb = L"properties";
    info.lpFile = path.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&info))
        return failedWith(GetLastError());
    return {};
}

ShellOutcome openMmcSnapIn(std::wstring_view snapInFileName)
{
    const std::wstring snapIn = systemProgramPath(snapInFileName);
    if (snapIn.empty())
        return {ShellStatus::refusedPath, {}};
    return startSystemProgram(L"mmc.exe", L"\"" + snapIn + L"\"");
}

ShellOutcome openTaskManager()
{
    return startSystemProgram(L"taskmgr.exe", {});
}

ShellOutcome openUrl(const std::wstring &url)
{
    constexpr std::wstring_view scheme = L"https://";
    if (url.size() <= scheme.size() || std::wstring_view(url).substr(0, scheme.size()) != scheme)
        return {ShellStatus::refusedPath, {}};
    for (wchar_t c : url) {
        // An encoded address has no blanks or quotes; one that does was not built by us.
        if (c == L' ' || c == L'"' || isControl(c))
            return {ShellStatus::refusedPath, {}};
    }
    ComScope com;
    return fromShellExecute(ShellExecuteW(nullptr, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
}

} // namespace win32
