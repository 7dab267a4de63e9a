#include "views/windows/win32_host_window.h"

#include <QMetaObject>
#include <QWindow>

#include <cmath>
#include <functional>

#include "quorvane_engine.h"
#include "views/quorvane_app_state.h"

Win32HostWindow::Win32HostWindow(HWND host, QSize clientSize) : _host(host), _content(new QuorvaneMainWindow)
{
    // The host's frame keeps the minimum size; the view fills whatever client area it is given.
    _content->setMinimumSize(0, 0);
    _content->setWindowFlag(Qt::FramelessWindowHint);
    _content->winId();
    // Made a child through Qt, so that Qt itself gives it a child's style and coordinates.
    _parent = QWindow::fromWinId(WId(host));
    _content->windowHandle()->setParent(_parent);
    const qreal ratio = _content->devicePixelRatioF() > 0 ? _content->devicePixelRatioF() : 1.0;
    _content->setGeometry(0, 0, qRound(clientSize.width() / ratio), qRound(clientSize.height() / ratio));
    _content->show();
    _maximised = IsZoomed(host);
}

Win32HostWindow::~Win32HostWindow()
{
    delete _content.data();
    delete _parent;
}

HWND Win32HostWindow::contentHandle() const
{
    return _content ? reinterpret_cast<HWND>(_content->winId()) : nullptr;
}

template <typename Signal, typename... Args> void Win32HostWindow::tellLater(Signal signal, Args... args)
{
    // A signal is an ordinary member function; invoking it through std::invoke emits it.
    QMetaObject::invokeMethod(
        this, [this, signal, args...] { std::invoke(signal, this, args...); }, Qt::QueuedConnection);
}

bool Win32HostWindow::handleHostMessage(UINT message, WPARAM wparam, LPARAM, LRESULT *result)
{
    switch (message) {
    case WM_CLOSE:
        // The program decides: to the tray, minimised or exit. The window stays meanwhile.
        tellLater(&HostWindow::closeRequested);
        *result = 0;
        return true;
    case WM_SIZE:
        if (wparam != SIZE_MINIMIZED) {
            const bool maximised = wparam == SIZE_MAXIMIZED;
            if (maximised != _maximised) {
                _maximised = maximised;
                tellLater(&HostWindow::maximisedChanged, maximised);
            }
        }
        tellLater(&HostWindow::geometryChanged);
        return false;
    case WM_MOVE:
        tellLater(&HostWindow::geometryChanged);
        return false;
    case WM_ACTIVATE:
        if (LOWORD(wparam) != WA_INACTIVE)
            tellLater(&HostWindow::activated);
        return false;
    case WM_DESTROY:
        // What remains of the program must not reach a window handle that Windows may reuse.
        _host = nullptr;
        return false;
    default:
        return false;
    }
}

QuorvaneMainWindow *Win32HostWindow::content() const
{
    return _content;
}

double Win32HostWindow::scale() const
{
    const UINT dpi = _host ? GetDpiForWindow(_host) : 0;
    return dpi > 0 ? dpi / 96.0 : 1.0;
}

void Win32HostWindow::show()
{
    if (!_host)
        return;
    if (_content && !_content->isVisible())
        _content->show();
    if (_maximiseWhenShown) {
        _maximiseWhenShown = false;
        ShowWindow(_host, SW_SHOWMAXIMIZED);
    } else if (!IsWindowVisible(_host)) {
        ShowWindow(_host, SW_SHOW);
    }
}

void Win32HostWindow::hide()
{
    if (_host)
        ShowWindow(_host, SW_HIDE);
}

void Win32HostWindow::focus()
{
    if (!_host)
        return;
    SetForegroundWindow(_host);
    if (HWND content = contentHandle())
        SetFocus(content);
}

void Win32HostWindow::minimise()
{
    if (_host)
        ShowWindow(_host, SW_MINIMIZE);
}

void Win32HostWindow::restore()
{
    if (_host && IsIconic(_host))
        ShowWindow(_host, SW_RESTORE);
}

void Win32HostWindow::maximise()
{
    if (!_host)
        return;
    if (IsWindowVisible(_host))
        ShowWindow(_host, SW_MAXIMIZE);
    else
        _maximiseWhenShown = true;
}

bool Win32HostWindow::isVisible() const
{
    return _host && IsWindowVisible(_host);
}

bool Win32HostWindow::isMinimised() const
{
    return _host && IsIconic(_host);
}

bool Win32HostWindow::isMaximised() const
{
    return _host && (IsZoomed(_host) || _maximiseWhenShown);
}

QRect Win32HostWindow::bounds() const
{
    RECT frame{};
    if (!_host || !GetWindowRect(_host, &frame))
        return {};
    const double s = scale();
    return QRect(int(std::lround(frame.left / s)), int(std::lround(frame.top / s)),
                 int(std::lround((frame.right - frame.left) / s)), int(std::lround((frame.bottom - frame.top) / s)));
}

void Win32HostWindow::setBounds(const QRect &bounds)
{
    if (!_host)
        return;
    const double s = scale();
    SetWindowPos(_host, nullptr, int(std::lround(bounds.x() * s)), int(std::lround(bounds.y() * s)),
                 int(std::lround(bounds.width() * s)), int(std::lround(bounds.height() * s)),
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32HostWindow::setTitle(const QString &title)
{
    if (_host)
        SetWindowTextW(_host, reinterpret_cast<const wchar_t *>(title.utf16()));
}

void Win32HostWindow::destroy()
{
    if (_host)
        PostMessageW(_host, QUORVANE_HOST_DESTROY_MESSAGE, 0, 0);
}
