#pragma once

#include <windows.h>

#include <QPointer>
#include <QSize>

#include "views/host_window.h"

class QWindow;

// The Windows host program's main window, with the root view embedded as its child. The host
// owns the native window and its message loop; the program controls it through Win32 calls and
// hears of it through the messages the host offers (handleHostMessage). What those messages
// tell is passed on from Qt's own event delivery, never from inside the host's window procedure.
// Destroying is asked of the host, which does it from its loop.
class Win32HostWindow : public HostWindow {
    Q_OBJECT
public:
    // Makes the root view as a child of the host's window, filling its client area (device pixels).
    Win32HostWindow(HWND host, QSize clientSize);
    ~Win32HostWindow() override;

    HWND contentHandle() const;
    // A message of the host's window, offered before the host handles it. True when it is
    // answered here; then *result is the window procedure's answer.
    bool handleHostMessage(UINT message, WPARAM wparam, LPARAM lparam, LRESULT *result);

    QuorvaneMainWindow *content() const override;
    void show() override;
    void hide() override;
    void focus() override;
    void minimise() override;
    void restore() override;
    void maximise() override;
    bool isVisible() const override;
    bool isMinimised() const override;
    bool isMaximised() const override;
    QRect bounds() const override;
    void setBounds(const QRect &bounds) override;
    void setTitle(const QString &title) override;
    void destroy() override;

private:
    double scale() const;
    template <typename Signal, typename... Args> void tellLater(Signal signal, Args... args);

    HWND _host;
    QPointer<QuorvaneMainWindow> _content;
    QWindow *_parent = nullptr;
    // Maximised while still hidden: Windows cannot maximise a window without showing it.
    bool _maximiseWhenShown = false;
    bool _maximised = false;
};
