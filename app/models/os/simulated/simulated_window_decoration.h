#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>
#include <set>
#include <vector>

#include "models/os/window_decoration.h"

namespace os {

// Window decoration over the toolkit's own top-level windows: with no native frame to fix, the
// contract stays the same (exact title, topmost first, each window decorated once, a window
// whose icon cannot be had is tried again later).
class SimulatedWindowDecoration : public WindowDecoration {
public:
    struct Window {
        quintptr id = 0;
        QString title;
        std::optional<WindowsWindowGeometry> geometry; // nothing when it cannot be read
    };
    // Top-level windows, topmost first.
    using ListWindows = std::function<std::vector<Window>()>;
    // Gives the window the program's icon; false when the icon cannot be had.
    using SetIcon = std::function<bool(quintptr id)>;

    SimulatedWindowDecoration(ListWindows listWindows, SetIcon setIcon,
                              QString title = QString::fromLatin1(alertWindowTitle));

    void applyApplicationIconToTitle() override;
    std::optional<WindowsWindowGeometry> findGeometryByTitle() override;

private:
    ListWindows _listWindows;
    SetIcon _setIcon;
    QString _title;
    std::set<quintptr> _decorated;
};

} // namespace os
