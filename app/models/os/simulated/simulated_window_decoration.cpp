#include "models/os/simulated/simulated_window_decoration.h"

namespace os {

SimulatedWindowDecoration::SimulatedWindowDecoration(ListWindows listWindows, SetIcon setIcon, QString title)
    : _listWindows(std::move(listWindows)), _setIcon(std::move(setIcon)), _title(std::move(title))
{
}

void SimulatedWindowDecoration::applyApplicationIconToTitle()
{
    if (!_listWindows || !_setIcon)
        return;
    for (const Window &window : _listWindows()) {
        if (window.title != _title || _decorated.count(window.id))
            continue;
        if (_setIcon(window.id))
            _decorated.insert(window.id);
    }
}

std::optional<WindowsWindowGeometry> SimulatedWindowDecoration::findGeometryByTitle()
{
    if (!_listWindows)
        return std::nullopt;
    for (const Window &window : _listWindows()) {
        if (window.title == _title)
            return window.geometry;
    }
    return std::nullopt;
}

} // namespace os
