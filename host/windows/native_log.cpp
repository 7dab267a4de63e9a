#include "native_log.h"

#include <cstring>

#include "host_rules.h"

namespace host {

bool copyWide(wchar_t *target, std::size_t capacity, const wchar_t *text)
{
    if (capacity == 0)
        return false;
    target[0] = L'\0';
    return appendWide(target, capacity, text);
}

bool appendWide(wchar_t *target, std::size_t capacity, const wchar_t *text)
{
    std::size_t length = 0;
    while (length < capacity && target[length])
        ++length;
    for (; *text; ++text) {
        if (length + 1 >= capacity)
            return false;
        target[length++] = *text;
    }
    target[length] = L'\0';
    return true;
}

namespace {

bool temporaryFolder(wchar_t (&folder)[MAX_PATH])
{
    const DWORD length = GetTempPathW(MAX_PATH, folder);
    if (length == 0 || length >= MAX_PATH)
        return false;
    // GetTempPathW ends the folder with a separator; the paths below add their own.
    if (folder[length - 1] == L'\\')
        folder[length - 1] = L'\0';
    return true;
}

// base\Quorvane\logs\Quorvane.log, with both folders created.
bool openLogBelow(const wchar_t *base, HANDLE &file)
{
    wchar_t path[MAX_PATH];
    if (!copyWide(path, MAX_PATH, base) || !appendWide(path, MAX_PATH, L"\\Quorvane"))
        return false;
    CreateDirectoryW(path, nullptr);
    if (!appendWide(path, MAX_PATH, L"\\logs"))
        return false;
    CreateDirectoryW(path, nullptr);
    if (!appendWide(path, MAX_PATH, L"\\Quorvane.log"))
        return false;
    file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    return file != INVALID_HANDLE_VALUE;
}

} // namespace

bool logBaseFolder(wchar_t (&folder)[MAX_PATH])
{
    const DWORD length = GetEnvironmentVariableW(L"APPDATA", folder, MAX_PATH);
    if (length >= 1 && length < MAX_PATH)
        return true;
    return temporaryFolder(folder);
}

void writeNativeLine(const char *message)
{
    wchar_t base[MAX_PATH];
    if (!logBaseFolder(base))
        return;
    HANDLE file = INVALID_HANDLE_VALUE;
    if (!openLogBelow(base, file)) {
        wchar_t temporary[MAX_PATH];
        if (!temporaryFolder(temporary) || !openLogBelow(temporary, file))
            return;
    }

    SYSTEMTIME now{};
    GetLocalTime(&now);
    const LocalTime time{now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds};
    char line[nativeLineLimit + 1];
    const std::size_t length = formatNativeLogLine(line, time, GetCurrentProcessId(), message ? message : "");
    if (length > 0) {
        DWORD written = 0;
        WriteFile(file, line, DWORD(length), &written, nullptr);
        FlushFileBuffers(file);
    }
    CloseHandle(file);
}

} // namespace host
