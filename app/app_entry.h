#pragma once

#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <memory>

#if defined(QUORVANE_APP_LIBRARY)
#define QUORVANE_APP_EXPORT Q_DECL_EXPORT
#else
#define QUORVANE_APP_EXPORT Q_DECL_IMPORT
#endif

class HostWindow;
class QApplication;

// The one entry every instance runs; the portable host calls it with the process arguments,
// and it runs Qt's own loop in a Qt window until the program exits.
QUORVANE_APP_EXPORT int quorvaneMain(int argc, char **argv);

// The toolkit's application object with the program's error reporting; argc and argv must
// outlive it.
std::unique_ptr<QApplication> makeQuorvaneApplication(int &argc, char **argv);

// The program inside a host that owns the main window and the loop. `start` runs the entry
// (main window or alert window, by the arguments); deleting the session ends the program.
class QuorvaneSession {
public:
    // `quit` ends the host's loop after the window is gone; null: Qt's loop.
    QuorvaneSession(QStringList arguments, std::unique_ptr<HostWindow> window,
                    std::function<void(int exitCode)> quit = {});
    ~QuorvaneSession();
    QuorvaneSession(const QuorvaneSession &) = delete;
    QuorvaneSession &operator=(const QuorvaneSession &) = delete;

    void start();

private:
    struct Parts;
    std::unique_ptr<Parts> _parts;
};
