#pragma once

#include <QColor>
#include <QFrame>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <optional>
#include <vector>

#include "controllers/home/app_theme_controller.h"

class QHBoxLayout;
class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class ElidedLabel;

// The parts the item properties dialogs are made of: the frame with its header, body and
// footer, the status pill, bordered boxes of property rows with copy buttons, the notes box
// and its commit rules, and the guarded wait for a page's answer.
//
// A dialog never touches Windows or a store: the page hands it callbacks whose asynchronous
// answer is none for success or the text to show. The dialog may be closed while an answer is
// on its way, so every answer is delivered only while the dialog still exists.
namespace properties_kit {

using Answer = std::optional<QString>;
using AnswerCall = std::function<QCoro::Task<Answer>()>;

// The text a caught error shows as: an AppException's own form, else "Exception: " and
// what it says.
QString errorText(const std::exception_ptr &error);

struct PillColours {
    QColor background, text, dot;
    friend bool operator==(const PillColours &, const PillColours &) = default;
};
PillColours greenPill();
PillColours redPill();
PillColours amberPill();
PillColours bluePill();

// A rounded pill with an 8-px dot and a short bold status text.
class StatusPill : public QWidget {
    Q_OBJECT
public:
    explicit StatusPill(QWidget *parent = nullptr);
    void setStatus(const QString &text, const PillColours &colours);
    QString text() const { return _text; }
    PillColours colours() const { return _colours; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString _text;
    PillColours _colours;
};

// "Copy" with a copy icon; once it has put its value on the clipboard it reads "Copied" with a
// check mark for the rest of the dialog's life.
class CopyButton : public QPushButton {
    Q_OBJECT
public:
    CopyButton(QString value, const QString &what, QWidget *parent = nullptr);
    bool copied() const { return _copied; }

private:
    void copy();
    QString _value;
    bool _copied = false;
};

// The multi-line notes box: a fixed number of visible lines (longer notes scroll) and an
// optional limit. The limit refuses typing and pasting that would go past it, but never cuts
// a note that was already longer when the dialog opened; shortening it stays possible.
class NotesEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    NotesEdit(const QString &text, const QString &hint, int minLines, int maxLines, QWidget *parent = nullptr);
    void setMaxLength(int maxLength) { _maxLength = maxLength; }
    int maxLength() const { return _maxLength; }
    // Public so that tests paste as the clipboard does.
    void insertFromMimeData(const QMimeData *source) override;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void guardLength();
    int roomLeft() const;
    int _maxLength = 0; // 0: no limit
    QString _accepted;
    bool _guarding = false;
};

// When the note goes to the page: on Apply, Save/OK, and when the dialog goes away, except
// after the close button or Cancel. Only a text that differs from the one last handed over is
// handed over, so pressing Apply twice stores once.
class NoteCommitter {
public:
    using OnCommit = std::function<void(const QString &note)>;
    NoteCommitter(QString initial, OnCommit onCommit) : _last(std::move(initial)), _onCommit(std::move(onCommit)) {}

    bool differs(const QString &text) const { return text != _last; }
    const QString &lastCommitted() const { return _last; }
    void commit(const QString &text);
    void dropOnClose() { _commitOnClose = false; }
    bool commitsOnClose() const { return _commitOnClose; }

private:
    QString _last;
    OnCommit _onCommit;
    bool _commitOnClose = true;
};

// A bordered box of rows separated by 1-px dividers (none under the last).
class PropertyBox : public QFrame {
    Q_OBJECT
public:
    explicit PropertyBox(QWidget *parent = nullptr);

    struct RowOptions {
        bool monospace = false;
        bool copyable = false;
        QString copyValue; // what Copy puts on the clipboard (the value as the item holds it)
        int labelWidth = 150;
        bool alignRight = true;
        bool shaded = false; // the value on a shaded box (the service's path)
        int maxLines = 0;    // 0: as many as it takes
    };
    // A label and a selectable value ("Not available" when it is blank). Answers the value label.
    QLabel *addValueRow(const QString &label, const QString &value, const RowOptions &options);
    QLabel *addValueRow(const QString &label, const QString &value) { return addValueRow(label, value, RowOptions()); }
    // A value row with a Copy button for the value as the item holds it.
    QLabel *addCopyRow(const QString &label, const QString &value, bool monospace = false);
    // A row whose content the dialog builds; a divider goes above it when rows came before.
    void addRow(QWidget *row);
    void addRow(QLayout *row);
    CopyButton *copyButton(const QString &label) const;
    // The value shown in a row, for tests and screen readers.
    QString valueOf(const QString &label) const;

    static inline const QString notAvailable = QStringLiteral("Not available");

private:
    void addDividerIfNeeded();
    QVBoxLayout *_rows;
    int _count = 0;
};

// The frame every properties dialog is built on: at most 760 wide, a header (title cut with
// an ellipsis, status pill, subtitle, close button), a scrolling body on the page background
// and a footer. Colours that differ between the themes are looked up again whenever the
// dialog lands in a window of the other brightness.
class PropertiesDialog : public QFrame {
    Q_OBJECT
public:
    static constexpr int maxWidth = 760;

    QString title() const;
    StatusPill *statusPill() const { return _pill; }
    QToolButton *closeButton() const { return _close; }
    // Whether an answer of the page is still awaited.
    bool isAwaiting() const { return _awaiting > 0; }

    QSize sizeHint() const override;

Q_SIGNALS:
    // The dialog asked to be closed (its modal host closes with it).
    void closeRequested();

protected:
    PropertiesDialog(const QString &title, const QString &subtitle, QWidget *parent);

    QVBoxLayout *body() const { return _body; }
    QHBoxLayout *footer() const { return _footer; }
    // A section heading (12 px, bold, spaced capitals) and its content in the body.
    void addSection(const QString &heading, QWidget *content);
    void closeDialog();
    // The close button: drop the unapplied note and close.
    virtual void cancelChanges() = 0;
    // Shows the state: called after every change of it.
    virtual void refresh() = 0;

    // Starts call (a copy of it lives as long as its task) and runs then(answer) while the
    // dialog exists; a thrown error arrives as its text.
    void await(AnswerCall call, std::function<void(Answer)> then);

    // Colours that depend on the brightness or the state, applied at every refresh and theme
    // change.
    using Tint = std::function<QColor(Brightness)>;
    void tint(QLabel *label, Tint colour, const QString &extraCss = {});
    void applyTints();
    static QLabel *plainLabel(const QString &text, int pixelSize, int weight, QWidget *parent);
    QLabel *secondaryLabel(const QString &text, int pixelSize, QWidget *parent);

    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    static QCoro::Task<> deliver(QPointer<PropertiesDialog> self, AnswerCall call, std::function<void(Answer)> then);
    struct Tinted {
        QPointer<QLabel> label;
        Tint colour;
        QString extraCss;
    };

    ElidedLabel *_title;
    StatusPill *_pill;
    QToolButton *_close;
    QScrollArea *_scroll;
    QWidget *_bodyWidget;
    QVBoxLayout *_body;
    QHBoxLayout *_footer;
    std::vector<Tinted> _tints;
    int _awaiting = 0;
    Brightness _tintedFor = Brightness::light;
    bool _tinting = false;
};

// A round dot in one colour (a status light).
class StatusDot : public QWidget {
    Q_OBJECT
public:
    StatusDot(int size, QColor colour, QWidget *parent = nullptr);
    void setColour(const QColor &colour);
    QColor colour() const { return _colour; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor _colour;
};

// A colour as a style sheet writes it, alpha included.
QString css(const QColor &colour);
// The close button of a dialog or pane: the icon font's close glyph (a plain cross before the
// font is loaded), flat, with label as its tooltip and accessible name.
void makeCloseButton(QToolButton *button, int glyphPixelSize, const QString &label);

// The red of error lines that differs by theme (the service dialog's).
QColor themedErrorRed(Brightness b);
// An icon drawn from the icon font, or a null icon before the font is loaded.
QIcon glyphIcon(const QString &ligature, const QColor &colour, int pixelSize = 16);

} // namespace properties_kit
