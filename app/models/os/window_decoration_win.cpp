// The Windows side of the window-decoration seam.
#include "models/os/window_decoration.h"

#include <QtGlobal>

#ifdef Q_OS_WIN

#include "models/os/windows/win32_window_service.h"

namespace os {
namespace {

class NativeWindowDecoration : public WindowDecoration {
public:
    void applyApplicationIconToTitle() override { _service.applyApplicationIconToTitle(); }
    std::optional<WindowsWindowGeometry> findGeometryByTitle() override { return _service.findGeometryByTitle(); }

private:
    win32::WindowsWindowService _service;
};

} // namespace

std::unique_ptr<WindowDecoration> makeNativeWindowDecoration()
{
    return std::make_unique<NativeWindowDecoration>();
}

} // namespace os

#endif
