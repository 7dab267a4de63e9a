#pragma once

#include <QList>
#include <QPoint>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

#include "views/modal_host.h"

class QWidget;

// One entry of a pop-up menu: what it shows, the value it answers, whether it can be chosen.
struct PromptMenuEntry {
    QString label;
    QString value;
    bool enabled = true;
    bool separatorBefore = false;
};

// A removal or other confirmation: title, text, and the two buttons.
struct PromptConfirmation {
    QString title;
    QString message;
    QString confirmLabel = QStringLiteral("Remove");
    QString cancelLabel = QStringLiteral("Cancel");
};

// Everything a page asks the user goes through here, so that no page runs a nested event loop
// (exec()) that would re-enter the engine or the tray, and tests answer each question. Every
// answer comes later, on the event loop, and only while the asking page exists: a page that is
// gone gets nothing.
class PagePrompts {
public:
    virtual ~PagePrompts() = default;

    // The chosen value; none when the menu closed without a choice.
    virtual void menu(QWidget *page, const QPoint &globalPosition, const QList<PromptMenuEntry> &entries,
                      std::function<void(std::optional<QString>)> onChosen) = 0;
    // true for the confirm button, false for cancel, none when dismissed (a click beside it).
    virtual void confirm(QWidget *page, const PromptConfirmation &request,
                         std::function<void(std::optional<bool>)> onAnswer) = 0;
    // A message with one "OK" button.
    virtual void message(QWidget *page, const QString &title, const QString &text, std::function<void()> onClosed) = 0;
    // A dialog widget (taken over) in the window's modal host; its answer through ModalHost::finish.
    virtual void dialog(QWidget *page, QWidget *dialog, ModalHost::Options options, ModalHost::OnClosed onClosed) = 0;
};

// The real prompts: a QMenu opened with popup(), confirmations and messages as small cards in
// the window's modal host.
class WidgetPrompts : public PagePrompts {
public:
    void menu(QWidget *page, const QPoint &globalPosition, const QList<PromptMenuEntry> &entries,
              std::function<void(std::optional<QString>)> onChosen) override;
    void confirm(QWidget *page, const PromptConfirmation &request,
                 std::function<void(std::optional<bool>)> onAnswer) override;
    void message(QWidget *page, const QString &title, const QString &text, std::function<void()> onClosed) override;
    void dialog(QWidget *page, QWidget *dialog, ModalHost::Options options, ModalHost::OnClosed onClosed) override;

    // The card a confirmation or message shows, for tests and the scene program.
    static QWidget *confirmationCard(const PromptConfirmation &request);
    static QWidget *messageCard(const QString &title, const QString &text);
};
