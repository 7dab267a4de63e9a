#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

class QuorvaneMainWindow;

// The main window as the program controls it. Whoever owns the native window (Qt itself in the
// portable host and in tests, the Windows host program otherwise), the program shows, hides,
// places, titles and destroys its main window only through here, and hears the user's close,
// moves and activation only from here. Bounds are in logical pixels.
class HostWindow : public QObject {
    Q_OBJECT
public:
    ~HostWindow() override;

    // The root view, made with the window: the pages and the program's dialogs hang below it.
    virtual QuorvaneMainWindow *content() const = 0;

    virtual void show() = 0;
    virtual void hide() = 0;
    // To the front, with the keyboard focus.
    virtual void focus() = 0;
    virtual void minimise() = 0;
    // Out of the minimised state, back to normal or maximised.
    virtual void restore() = 0;
    virtual void maximise() = 0;
    virtual bool isVisible() const = 0;
    virtual bool isMinimised() const = 0;
    virtual bool isMaximised() const = 0;
    virtual QRect bounds() const = 0;
    virtual void setBounds(const QRect &bounds) = 0;
    virtual void setTitle(const QString &title) = 0;
    // Asks for the window to go. It goes on a later turn of its owner's loop, never under the
    // handler that asks, which may still be running inside it.
    virtual void destroy() = 0;

Q_SIGNALS:
    // The user asked to close the window; it stays until the program decides what to do.
    void closeRequested();
    void geometryChanged();
    void maximisedChanged(bool maximised);
    void activated();
};

// The portable host's window: the root view is Qt's own top-level window.
class QtHostWindow : public HostWindow {
    Q_OBJECT
public:
    QtHostWindow();
    ~QtHostWindow() override;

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
    QPointer<QuorvaneMainWindow> _window;
};
