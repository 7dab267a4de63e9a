#include <gtest/gtest.h>
#include <windows.h>

#include "models/os/windows/win32_directory_watch.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <vector>

using win32::DirectoryChangeEvent;
using Kind = DirectoryChangeEvent::Kind;

namespace {

// A fresh folder under the temporary folder, removed with everything in it afterwards.
class TempTree {
public:
    TempTree()
    {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        _root = std::wstring(temp) + L"quorvane-watch-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                std::to_wstring(++counter);
        CreateDirectoryW(_root.c_str(), nullptr);
    }
    ~TempTree() { removeAll(_root); }

    const std::wstring &root() const { return _root; }
    std::wstring path(const std::wstring &relative) const { return _root + L"\\" + relative; }

    void folder(const std::wstring &relative) const { CreateDirectoryW(path(relative).c_str(), nullptr); }
    void write(const std::wstring &relative, const std::string &content = "<Task/>") const
    {
        const HANDLE h = CreateFileW(path(relative).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        WriteFile(h, content.data(), DWORD(content.size()), &written, nullptr);
        CloseHandle(h);
    }
    void remove(const std::wstring &relative) const { ASSERT_TRUE(DeleteFileW(path(relative).c_str())); }

    static void removeAll(const std::wstring &dir)
    {
        WIN32_FIND_DATAW data;
        const HANDLE find = FindFirstFileW((dir + L"\\*").c_str(), &data);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = data.cFileName;
                if (name == L"." || name == L"..")
                    continue;
                const std::wstring child = dir + L"\\" + name;
                if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    removeAll(child);
                else
                    DeleteFileW(child.c_str());
            } while (FindNextFileW(find, &data));
            FindClose(find);
        }
        RemoveDirectoryW(dir.c_str());
    }

private:
    static inline int counter = 0;
    std::wstring _root;
};

// Collects what the watch thread reports and lets the test wait for a given change.
class Collector {
public:
    win32::DirectoryWatch::Callback callback()
    {
        return [this](const DirectoryChangeEvent &event) {
            std::lock_guard lock(_mutex);
            _events.push_back(event);
            _changed.notify_all();
        };
    }

    bool waitFor(Kind kind, const std::wstring &path)
    {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, std::chrono::seconds(10), [&] { return hasLocked(kind, path); });
    }
    bool has(Kind kind, const std::wstring &path)
    {
        std::lock_guard lock(_mutex);
        return hasLocked(kind, path);
    }
    // Paths reported with any kind, compared without case.
    std::set<std::wstring> paths()
    {
        std::lock_guard lock(_mutex);
        std::set<std::wstring> out;
        for (const auto &e : _events) {
            std::wstring key = e.path;
            CharLowerBuffW(key.data(), DWORD(key.size()));
            out.insert(key);
        }
        return out;
    }
    void clear()
    {
        std::lock_guard lock(_mutex);
        _events.clear();
    }

private:
    bool hasLocked(Kind kind, const std::wstring &path) const
    {
        for (const auto &e : _events) {
            if (e.kind == kind && CompareStringOrdinal(e.path.c_str(), -1, path.c_str(), -1, TRUE) == CSTR_EQUAL)
                return true;
        }
        return false;
    }

    std::mutex _mutex;
    std::condition_variable _changed;
    std::vector<DirectoryChangeEvent> _events;
};

std::wstring lower(std::wstring s)
{
    CharLowerBuffW(s.data(), DWORD(s.size()));
    return s;
}

} // namespace

TEST(Win32DirectoryWatch, CreateModifyDeleteInNestedFolders)
{
    TempTree tree;
    tree.folder(L"Vendor");
    tree.folder(L"Vendor\\Sub");
    tree.write(L"Vendor\\Sub\\Old");
    tree.write(L"Top");
    Collector collector;
    win32::DirectoryWatch watch;
    ASSERT_TRUE(watch.start(tree.root(), collector.callback()));
    tree.write(L"Ready"); // see FolderMovedIn...: proves the watch is live under Wine
    ASSERT_TRUE(collector.waitFor(Kind::Added, tree.path(L"Ready")));

    tree.write(L"Vendor\\Sub\\New");
    EXPECT_TRUE(collector.waitFor(Kind::Added, tree.path(L"Vendor\\Sub\\New")));
    tree.write(L"Top", "<Task>changed</Task>");
    EXPECT_TRUE(collector.waitFor(Kind::Modified, tree.path(L"Top")));
    tree.remove(L"Vendor\\Sub\\Old");
    EXPECT_TRUE(collector.waitFor(Kind::Removed, tree.path(L"Vendor\\Sub\\Old")));

    // Files only: the folders never appear.
    const auto paths = collector.paths();
    EXPECT_FALSE(paths.count(lower(tree.path(L"Vendor"))));
    EXPECT_FALSE(paths.count(lower(tree.path(L"Vendor\\Sub"))));
}

TEST(Win32DirectoryWatch, FolderMovedInReportsItsFilesAndMovedOutRemovesThem)
{
    TempTree tree;
    TempTree outside;
    outside.folder(L"Group");
    outside.folder(L"Group\\Sub");
    outside.write(L"Group\\A");
    outside.write(L"Group\\Sub\\B");
    Collector collector;
    win32::DirectoryWatch watch;
    ASSERT_TRUE(watch.start(tree.root(), collector.callback()));
    // Under Wine the watch reaches its server a little after start() returns; on a loaded machine a
    // move made at once can come before it. A first file seen proves the watch is live.
    tree.write(L"Ready");
    ASSERT_TRUE(collector.waitFor(Kind::Added, tree.path(L"Ready")));

    ASSERT_TRUE(MoveFileExW(outside.path(L"Group").c_str(), tree.path(L"Group").c_str(), 0));
    EXPECT_TRUE(collector.waitFor(Kind::Added, tree.path(L"Group\\A")));
    EXPECT_TRUE(collector.waitFor(Kind::Added, tree.path(L"Group\\Sub\\B")));

    ASSERT_TRUE(MoveFileExW(tree.path(L"Group").c_str(), outside.path(L"Back").c_str(), 0));
    EXPECT_TRUE(collector.waitFor(Kind::Removed, tree.path(L"Group\\A")));
    EXPECT_TRUE(collector.waitFor(Kind::Removed, tree.path(L"Group\\Sub\\B")));
}

TEST(Win32DirectoryWatch, NothingIsReportedAfterStop)
{
    TempTree tree;
    Collector collector;
    win32::DirectoryWatch watch;
    ASSERT_TRUE(watch.start(tree.root(), collector.callback()));
    tree.write(L"First");
    ASSERT_TRUE(collector.waitFor(Kind::Added, tree.path(L"First")));
    watch.stop();
    collector.clear();

    // A second watch sees the later changes, so they were there to be reported.
    Collector later;
    win32::DirectoryWatch second;
    ASSERT_TRUE(second.start(tree.root(), later.callback()));
    tree.write(L"Second");
    tree.write(L"Marker");
    ASSERT_TRUE(later.waitFor(Kind::Added, tree.path(L"Marker")));
    EXPECT_TRUE(collector.paths().empty());
}

TEST(Win32DirectoryWatch, MissingFolderFailsToStart)
{
    TempTree tree;
    Collector collector;
    win32::DirectoryWatch watch;
    std::wstring error;
    EXPECT_FALSE(watch.start(tree.path(L"Absent"), collector.callback(), &error));
    EXPECT_FALSE(error.empty());
}
