#include "views/host_window.h"

#include "views/quorvane_app_state.h"

HostWindow::~HostWindow() = default;

QtHostWindow::QtHostWindow() : _window(new QuorvaneMainWindow)
{
    connect(_window, &QuorvaneMainWindow::closeRequested, this, &HostWindow::closeRequested);
    connect(_window, &QuorvaneMainWindow::geometryChanged, this, &HostWindow::geometryChanged);
    connect(_window, &QuorvaneMainWindow::maximisedChanged, this, &HostWindow::maximisedChanged);
    connect(_window, &QuorvaneMainWindow::activated, this, &HostWindow::activated);
}

QtHostWindow::~QtHostWindow()
{
    delete _window.data();
}

QuorvaneMainWindow *QtHostWindow::content() const
{
    return _window;
}

void QtHostWindow::show()
{
    if (_window)
        _window->show();
}

void QtHostWindow::hide()
{
    if (_window)
        _window->hide();
}

void QtHostWindow::focus()
{
    if (!_window)
        return;
    _window->raise();
    _window->activateWindow();
}

void QtHostWindow::minimise()
{
    if (_window)
        _window->showMinimized();
}

void QtHostWindow::restore()
{
    if (_window)
        _window->setWindowState(_window->windowState() & ~Qt::WindowMinimized);
}

void QtHostWindow::maximise()
{
    if (_window)
        _window->setWindowState(_window->windowState() | Qt::WindowMaximized);
}

bool QtHostWindow::isVisible() const
{
    return _window && _window->isVisible();
}

bool QtHostWindow::isMinimised() const
{
    return _window && _window->isMinimized();
}

bool QtHostWindow::isMaximised() const
{
    return _window && _window->isMaximized();
}

QRect QtHostWindow::bounds() const
{
    return _window ? _window->geometry() : QRect();
}

void QtHostWindow::setBounds(const QRect &bounds)
{
    if (_window)
        _window->setGeometry(bounds);
}

void QtHostWindow::setTitle(const QString &title)
{
    if (_window)
        _window->setWindowTitle(title);
}

void QtHostWindow::destroy()
{
    if (_window)
        _window->deleteLater();
}
