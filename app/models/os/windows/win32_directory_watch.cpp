#include "models/os/windows/win32_directory_watch.h"

#include <windows.h>

#include <vector>

namespace win32 {

namespace {

constexpr DWORD bufferBytes = 64 * 1024; // the largest a network share accepts
constexpr DWORD notifyFilter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                               FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_CREATION;

// Windows compares names without regard to case.
std::wstring keyOf(const std::wstring &path)
{
    std::wstring key = path;
    if (!key.empty())
        CharLowerBuffW(key.data(), DWORD(key.size()));
    return key;
}

std::wstring errorText(DWORD code)
{
    wchar_t *text = nullptr;
    const DWORD n =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    std::wstring out = n ? std::wstring(text, n) : L"error " + std::to_wstring(code);
    if (text)
        LocalFree(text);
    while (!out.empty() && (out.back() == L'\r' || out.back() == L'\n'))
        out.pop_back();
    return out;
}

bool isFolder(DWORD attributes)
{
    // A linked folder is not entered: it may lead out of the tree or round in a loop.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

} // namespace

struct DirectoryWatch::State {
    std::wstring folder;
    Callback callback;
    HANDLE directory = INVALID_HANDLE_VALUE;
    HANDLE stopEvent = nullptr;
    HANDLE ioEvent = nullptr;
    HANDLE readyEvent = nullptr;
    DWORD startError = ERROR_SUCCESS;
    // Every file of the tree as last seen, by key: what a departing folder held.
    std::map<std::wstring, std::wstring> files;

    ~State()
    {
        if (directory != INVALID_HANDLE_VALUE)
            CloseHandle(directory);
        if (stopEvent)
            CloseHandle(stopEvent);
        if (ioEvent)
            CloseHandle(ioEvent);
        if (readyEvent)
            CloseHandle(readyEvent);
    }

    void notify(DirectoryChangeEvent::Kind kind, const std::wstring &path) { callback({kind, path}); }

    // Adds the folder's files to the tree, reporting those not known yet when asked.
    void scan(const std::wstring &path, bool report)
    {
        WIN32_FIND_DATAW data;
        HANDLE find =
            FindFirstFileExW((path + L"\\*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
        if (find == INVALID_HANDLE_VALUE)
            return;
        std::vector<std::wstring> subfolders;
        do {
            const std::wstring name = data.cFileName;
            if (name == L"." || name == L"..")
                continue;
            const std::wstring child = path + L"\\" + name;
            if (isFolder(data.dwFileAttributes)) {
                subfolders.push_back(child);
            } else if (files.emplace(keyOf(child), child).second && report) {
                notify(DirectoryChangeEvent::Kind::Added, child);
            }
        } while (FindNextFileW(find, &data));
        FindClose(find);
        for (const std::wstring &sub : subfolders)
            scan(sub, report);
    }

    void added(const std::wstring &path)
    {
        if (isFolder(GetFileAttributesW(path.c_str()))) {
            scan(path, true);
            return;
        }
        // Already reported when the scan of its new folder found it.
        if (files.emplace(keyOf(path), path).second)
            notify(DirectoryChangeEvent::Kind::Added, path);
    }

    void renamedTo(const std::wstring &path)
    {
        if (isFolder(GetFileAttributesW(path.c_str()))) {
            scan(path, true);
            return;
        }
        files[keyOf(path)] = path;
        notify(DirectoryChangeEvent::Kind::Added, path);
    }

    void modified(const std::wstring &path)
    {
        // A folder is "modified" whenever its entries change; that says nothing new.
        if (isFolder(GetFileAttributesW(path.c_str())))
            return;
        files.emplace(keyOf(path), path);
        notify(DirectoryChangeEvent::Kind::Modified, path);
    }

    void removed(const std::wstring &path)
    {
        // Every file of the tree is known (the first scan, then each addition), so a path
        // that is not is a folder, whose own removal is not a file's.
        const std::wstring key = keyOf(path);
        if (const auto it = files.find(key); it != files.end()) {
            notify(DirectoryChangeEvent::Kind::Removed, it->second);
            files.erase(it);
        }
        // A folder that went: the files it held went with it.
        const std::wstring prefix = key + L"\\";
        auto it = files.lower_bound(prefix);
        while (it != files.end() && it->first.compare(0, prefix.size(), prefix) == 0) {
            notify(DirectoryChangeEvent::Kind::Removed, it->second);
            it = files.erase(it);
        }
    }

    void overflowed()
    {
        std::map<std::wstring, std::wstring> before;
        before.swap(files);
        scan(folder, false);
        for (const auto &[key, path] : before) {
            if (!files.count(key))
                notify(DirectoryChangeEvent::Kind::Removed, path);
        }
        for (const auto &[key, path] : files) {
            if (!before.count(key))
                notify(DirectoryChangeEvent::Kind::Added, path);
        }
        notify(DirectoryChangeEvent::Kind::Overflow, {});
    }

    void handle(const FILE_NOTIFY_INFORMATION &info)
    {
        const std::wstring path = folder + L"\\" + std::wstring(info.FileName, info.FileNameLength / sizeof(wchar_t));
        switch (info.Action) {
        case FILE_ACTION_ADDED:
            added(path);
            break;
        case FILE_ACTION_RENAMED_NEW_NAME:
            renamedTo(path);
            break;
        case FILE_ACTION_MODIFIED:
            modified(path);
            break;
        case FILE_ACTION_REMOVED:
        case FILE_ACTION_RENAMED_OLD_NAME:
            removed(path);
            break;
        default:
            break;
        }
    }
};

DirectoryWatch::DirectoryWatch() = default;

DirectoryWatch::~DirectoryWatch()
{
    stop();
}

bool DirectoryWatch::start(const std::wstring &folder, Callback callback, std::wstring *error)
{
    stop();
    auto state = std::make_unique<State>();
    state->folder = folder;
    while (state->folder.size() > 3 && (state->folder.back() == L'\\' || state->folder.back() == L'/'))
        state->folder.pop_back();
    state->callback = std::move(callback);
    state->directory =
        CreateFileW(state->folder.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
    if (state->directory == INVALID_HANDLE_VALUE) {
        if (error)
            *error = errorText(GetLastError());
        return false;
    }
    state->stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    state->ioEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    state->readyEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!state->stopEvent || !state->ioEvent || !state->readyEvent) {
        if (error)
            *error = errorText(GetLastError());
        return false;
    }
    _state = std::move(state);
    _thread = std::thread([this] { run(); });
    // Every change after start() returns must be reported: wait until the first read of
    // changes is under way and the tree has been taken in.
    WaitForSingleObject(_state->readyEvent, INFINITE);
    if (_state->startError != ERROR_SUCCESS) {
        if (error)
            *error = errorText(_state->startError);
        stop();
        return false;
    }
    return true;
}

void DirectoryWatch::stop()
{
    if (_thread.joinable()) {
        SetEvent(_state->stopEvent);
        _thread.join();
    }
    _state.reset();
}

void DirectoryWatch::run()
{
    State &s = *_state;
    // DWORD-aligned, as the notification records require.
    std::vector<DWORD> buffer(bufferBytes / sizeof(DWORD));
    for (bool first = true;; first = false) {
        OVERLAPPED overlapped{};
        overlapped.hEvent = s.ioEvent;
        ResetEvent(s.ioEvent);
        if (!ReadDirectoryChangesW(s.directory, buffer.data(), bufferBytes, TRUE, notifyFilter, nullptr, &overlapped,
                                   nullptr)) {
            const DWORD code = GetLastError();
            if (first) {
                s.startError = code;
                SetEvent(s.readyEvent);
                return;
            }
            if (code == ERROR_NOTIFY_ENUM_DIR) {
                s.overflowed();
                continue;
            }
            return; // the folder itself is gone or no longer readable
        }
        if (first) {
            // Files made from here on are also in the changes; the scan only takes them in.
            s.scan(s.folder, false);
            SetEvent(s.readyEvent);
        }
        const HANDLE waits[2] = {s.stopEvent, s.ioEvent};
        const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
        DWORD bytes = 0;
        if (woke != WAIT_OBJECT_0 + 1) {
            CancelIoEx(s.directory, &overlapped);
            GetOverlappedResult(s.directory, &overlapped, &bytes, TRUE);
            return;
        }
        if (!GetOverlappedResult(s.directory, &overlapped, &bytes, FALSE)) {
            if (GetLastError() == ERROR_NOTIFY_ENUM_DIR) {
                s.overflowed();
                continue;
            }
            return;
        }
        // Zero bytes: the changes did not fit and Windows discarded them all.
        if (bytes == 0) {
            s.overflowed();
            continue;
        }
        const auto *base = reinterpret_cast<const BYTE *>(buffer.data());
        for (DWORD offset = 0;;) {
            const auto &info = *reinterpret_cast<const FILE_NOTIFY_INFORMATION *>(base + offset);
            s.handle(info);
            if (info.NextEntryOffset == 0)
                break;
            offset += info.NextEntryOffset;
        }
        if (WaitForSingleObject(s.stopEvent, 0) == WAIT_OBJECT_0)
            return;
    }
}

} // namespace win32
