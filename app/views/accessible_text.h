#pragma once

#include <QAccessible>
#include <QString>

// The text interface of a text the user reads but cannot edit or select by keys: a screen
// reader reads it whole, by character, word or line, and is told when it changes.
class ReadOnlyTextInterface : public QAccessibleTextInterface {
public:
    void selection(int, int *startOffset, int *endOffset) const override { *startOffset = *endOffset = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int startOffset, int endOffset) const override
    {
        return shownText().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(shownText().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint &) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = offset;
        return {};
    }

protected:
    virtual QString shownText() const = 0;
};

namespace accessible_text {

// Hands an event to the screen reader. Qt passes events on only while a reader runs; a listener
// (the tests') hears every one.
using Listener = void (*)(QAccessibleEvent *event);
void setListener(Listener listener);
void report(QAccessibleEvent *event);

// A text that changed from before to after on object, told to a screen reader as the new
// text and, where the object's name is its text, as a new name.
void changed(QObject *object, const QString &before, const QString &after, bool nameIsText);

} // namespace accessible_text
