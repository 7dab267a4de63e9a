#pragma once

#include <QLineEdit>

#include <functional>

// The in-place editor of an item's note. It is made for one item (its owner binds the item's
// selection key into on-submitted, never a row number) and hands the text over only when the
// user is evidently done: Enter, leaving the field, the field being hidden (its row scrolled
// out, its page hidden) or destroyed. So one note change is one store write.
class NotesField : public QLineEdit {
    Q_OBJECT

public:
    using OnSubmitted = std::function<void(const QString &text)>;

    NotesField(const QString &value, OnSubmitted onSubmitted, QWidget *parent = nullptr);
    ~NotesField() override;

    // A new stored note from the page. Ignored while the field has focus, so typing is never
    // disturbed; otherwise taken when it differs from the previous value and from the text.
    void setValue(const QString &value);
    // Hands the text to on-submitted unless it is what was last stored. A callback that throws
    // keeps the old stored text, so the next commit offers the text again.
    void commit();
    // Back to the stored text (Escape).
    void revert();
    QString lastCommitted() const { return _lastCommitted; }

protected:
    void focusOutEvent(QFocusEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    OnSubmitted _onSubmitted;
    QString _value;
    QString _lastCommitted;
};
