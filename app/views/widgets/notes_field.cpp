/*
 * A one-line note editor that hands its text to a callback when editing ends. Enter, loss of
 * focus, hiding and destruction all lead to commit, which compares the text with the last
 * committed one and logs a failing callback. Values from outside enter through setValue, and
 * Escape restores the committed text.
 */
#include "views/widgets/notes_field.h"

#include <QKeyEvent>

#include "services/log.h"

NotesField::NotesField(const QString &value, OnSubmitted onSubmitted, QWidget *parent)
    : QLineEdit(value, parent), _onSubmitted(std::move(onSubmitted)), _value(value), _lastCommitted(value)
{
    setFrame(false);
    setPlaceholderText(QString());
    setTextMargins(0, 0, 0, 0);
    setAccessibleName(QStringLiteral("Notes"));
    setProperty("noteEditor", true);
    connect(this, &QLineEdit::returnPressed, this, &NotesField::commit);
}

NotesField::~NotesField()
{
    commit();
}

void NotesField::setValue(const QString &value)
{
    // Returning before _value is updated keeps the skipped note looking new, so a later call with
    // it can still be taken.
    if (hasFocus())
        return;
    if (value != _value && value != text()) {
        setText(value);
        _lastCommitted = value;
    }
    _value = value;
}

void NotesField::commit()
{
    const QString current = text();
    if (current == _lastCommitted || !_onSubmitted)
        return;
    // Nothing may escape from here, because the destructor also calls commit.
    try {
        _onSubmitted(current);
        _lastCommitted = current;
    } catch (const std::exception &error) {
        Log(QStringLiteral("NotesField"))
            .e(QStringLiteral("Failed to store the note"), QString::fromUtf8(error.what()));
    } catch (...) {
        Log(QStringLiteral("NotesField"))
            .e(QStringLiteral("Failed to store the note"), QStringLiteral("unknown error"));
    }
}

void NotesField::revert()
{
    setText(_lastCommitted);
}

void NotesField::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    commit();
}

void NotesField::hideEvent(QHideEvent *event)
{
    QLineEdit::hideEvent(event);
    commit();
}

void NotesField::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape)
        revert();
    QLineEdit::keyPressEvent(event);
}
