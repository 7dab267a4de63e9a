#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

namespace win32 {

struct DirectoryChangeEvent {
    enum class Kind {
        Added,
        Modified,
        Removed,
        // Windows dropped notifications (its buffer overflowed); the path is empty.
        Overflow,
    };
    Kind kind = Kind::Modified;
    std::wstring path;
};

// Watches a folder and its whole subtree with ReadDirectoryChangesW on a thread of its own
// and reports files only: a folder that appears (created or moved in) reports each file it
// holds as added, a folder that goes reports each file it held as removed. After an
// Overflow the watcher has re-read the tree and reported what it missed arriving and
// leaving; modifications in between are unknown. The callback runs on the watch thread.
class DirectoryWatch {
public:
    using Callback = std::function<void(const DirectoryChangeEvent &)>;

    DirectoryWatch();
    ~DirectoryWatch();
    DirectoryWatch(const DirectoryWatch &) = delete;
    DirectoryWatch &operator=(const DirectoryWatch &) = delete;

    // False, with the Windows error text in error, when the folder cannot be opened.
    bool start(const std::wstring &folder, Callback callback, std::wstring *error = nullptr);
    // Ends the thread; the callback is not called once this returns.
    void stop();

private:
    struct State;
    void run();

    std::unique_ptr<State> _state;
    std::thread _thread;
};

} // namespace win32
