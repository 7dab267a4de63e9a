#include "crash_handler.h"

#include <dbghelp.h>

#include <cstdio>

#include "host_rules.h"
#include "native_log.h"
#include "library_symbol.h"

namespace host {

namespace {

using MiniDumpWriteDumpFn = BOOL(WINAPI *)(HANDLE, DWORD, HANDLE, MINIDUMP_TYPE, PMINIDUMP_EXCEPTION_INFORMATION,
                                           PMINIDUMP_USER_STREAM_INFORMATION, PMINIDUMP_CALLBACK_INFORMATION);

// What the failing thread hands to the dump thread. Set once, under `crashing`.
struct DumpRequest {
    DWORD threadId = 0;
    EXCEPTION_POINTERS *exception = nullptr;
    bool written = false;
    char path[1040] = {};
};

DumpRequest request;
HANDLE requestReady = nullptr;
HANDLE dumpDone = nullptr;
HANDLE dumpThread = nullptr;
volatile LONG crashing = 0;

constexpr ULONG filterStackReserve = 64 * 1024;
constexpr DWORD dumpTimeoutMs = 15000;

bool writeMiniDump(DumpRequest &dump)
{
    wchar_t folder[MAX_PATH];
    if (!logBaseFolder(folder) || !appendWide(folder, MAX_PATH, L"\\Quorvane\\logs"))
        return false;
    CreateDirectoryW(folder, nullptr);

    SYSTEMTIME now{};
    GetLocalTime(&now);
    const LocalTime time{now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds};
    char name[96];
    if (dumpFileName(name, sizeof(name), time, GetCurrentProcessId()) == 0)
        return false;
    wchar_t path[MAX_PATH];
    if (!copyWide(path, MAX_PATH, folder) || !appendWide(path, MAX_PATH, L"\\"))
        return false;
    std::size_t length = 0;
    while (path[length])
        ++length;
    for (const char *c = name; *c; ++c) {
        if (length + 1 >= MAX_PATH)
            return false;
        path[length++] = wchar_t(*c);
    }
    path[length] = L'\0';

    // Loaded only now, as a delay-load would, and from the system folder alone: a dbghelp.dll
    // planted beside the program is never picked up.
    HMODULE dbghelp = LoadLibraryExW(L"dbghelp.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    auto miniDumpWriteDump =
        dbghelp ? symbolAs<MiniDumpWriteDumpFn>(GetProcAddress(dbghelp, "MiniDumpWriteDump")) : nullptr;
    if (!miniDumpWriteDump)
        return false;

    HANDLE file = CreateFileW(path, GENERIC_WRITE | DELETE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    // The file goes with its handle until the dump is complete: a dump cut off by the end of the
    // process (the crash filter waits only so long) leaves no partial file behind.
    FILE_DISPOSITION_INFO disposition{TRUE};
    SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof(disposition));
    MINIDUMP_EXCEPTION_INFORMATION information{};
    information.ThreadId = dump.threadId;
    information.ExceptionPointers = dump.exception;
    information.ClientPointers = FALSE;
    const BOOL ok = miniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), file, MiniDumpWithThreadInfo,
                                      dump.exception ? &information : nullptr, nullptr, nullptr);
    disposition.DeleteFile = !ok;
    const bool kept = ok && SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof(disposition));
    CloseHandle(file);
    if (!kept) {
        DeleteFileW(path);
        return false;
    }
    return WideCharToMultiByte(CP_UTF8, 0, path, -1, dump.path, int(sizeof(dump.path)), nullptr, nullptr) > 0;
}

DWORD WINAPI dumpThreadMain(void *)
{
    if (WaitForSingleObject(requestReady, INFINITE) == WAIT_OBJECT_0) {
        request.written = writeMiniDump(request);
        SetEvent(dumpDone);
    }
    return 0;
}

} // namespace

void installCrashHandler()
{
    ULONG reserve = filterStackReserve;
    SetThreadStackGuarantee(&reserve);
    requestReady = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    dumpDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (requestReady && dumpDone)
        dumpThread = CreateThread(nullptr, 256 * 1024, &dumpThreadMain, nullptr, 0, nullptr);
    SetUnhandledExceptionFilter(&crashFilter);
}

LONG WINAPI crashFilter(EXCEPTION_POINTERS *exception)
{
    // A second thread failing meanwhile waits for the first one's dump; the process ends anyway.
    if (InterlockedCompareExchange(&crashing, 1, 0) != 0) {
        Sleep(INFINITE);
        return EXCEPTION_EXECUTE_HANDLER;
    }
    const EXCEPTION_RECORD *record = exception ? exception->ExceptionRecord : nullptr;
    char line[512];
    std::snprintf(line, sizeof(line), "Unhandled Windows exception 0x%08lX at %p",
                  record ? static_cast<unsigned long>(record->ExceptionCode) : 0ul,
                  record ? record->ExceptionAddress : nullptr);
    writeNativeLine(line);

    request.threadId = GetCurrentThreadId();
    request.exception = exception;
    if (dumpThread) {
        SetEvent(requestReady);
        // A dump that never finishes must not keep a crashed program on the screen.
        if (WaitForSingleObject(dumpDone, dumpTimeoutMs) != WAIT_OBJECT_0)
            writeNativeLine("The crash dump did not finish in time");
    } else {
        // No dump thread could be made at start: try on this thread's own (reserved) stack.
        request.written = writeMiniDump(request);
    }
    if (request.written && WaitForSingleObject(dumpDone, 0) == WAIT_OBJECT_0) {
        char written[1100];
        std::snprintf(written, sizeof(written), "Crash dump written to %s", request.path);
        writeNativeLine(written);
    }
    return EXCEPTION_EXECUTE_HANDLER;
}

} // namespace host
