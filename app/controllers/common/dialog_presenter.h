#pragma once

#include <QString>

#include <functional>

// Opens the engine's message dialogs ("Error", "Fatal Error") without a nested event loop: open()
// returns at once and onClosed runs when the user has dismissed the dialog with its "OK" button.
// Headless runs and tests hand the engine their own presenter and answer the dialogs themselves.
class DialogPresenter {
public:
    virtual ~DialogPresenter() = default;
    // details is empty for the "Error" dialog, which shows only the message.
    virtual void open(const QString &title, const QString &message, const QString &details,
                      std::function<void()> onClosed) = 0;
};
