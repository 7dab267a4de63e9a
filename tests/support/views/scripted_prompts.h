#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <memory>

#include "views/page_prompts.h"

// The prompts a page test answers. Each question is recorded; its answer is the next one the
// test queued for that kind, delivered on the next turn of the event loop as the real prompts
// deliver theirs, and only while the asking page exists. A question without a queued answer
// waits until the test calls answerPending*.
class ScriptedPrompts : public PagePrompts {
public:
    struct Question {
        QString kind; // "menu", "confirm", "message", "dialog"
        QString title;
        QString text;
        QList<PromptMenuEntry> entries;
        QPointer<QWidget> dialog;
        QPoint position; // where a menu opens, on the screen
    };

    QList<Question> asked;

    void queueMenu(std::optional<QString> value) { _menus.push_back(std::move(value)); }
    void queueConfirm(std::optional<bool> answer) { _confirms.push_back(answer); }
    void queueDialog(std::optional<QVariant> answer) { _dialogs.push_back(std::move(answer)); }

    bool hasPending() const
    {
        return bool(_pendingMenu) || bool(_pendingConfirm) || bool(_pendingDialog) || bool(_pendingMessage);
    }
    void answerPendingMenu(std::optional<QString> value) { take(_pendingMenu)(std::move(value)); }
    void answerPendingConfirm(std::optional<bool> answer) { take(_pendingConfirm)(answer); }
    void answerPendingDialog(std::optional<QVariant> answer) { take(_pendingDialog)(std::move(answer)); }
    void closePendingMessage() { take(_pendingMessage)(); }

    void menu(QWidget *page, const QPoint &globalPosition, const QList<PromptMenuEntry> &entries,
              std::function<void(std::optional<QString>)> onChosen) override
    {
        asked << Question{QStringLiteral("menu"), {}, {}, entries, {}, globalPosition};
        auto deliver = later(page, std::move(onChosen));
        if (_menus.empty()) {
            _pendingMenu = deliver;
            return;
        }
        auto answer = _menus.front();
        _menus.pop_front();
        deliver(answer);
    }

    void confirm(QWidget *page, const PromptConfirmation &request,
                 std::function<void(std::optional<bool>)> onAnswer) override
    {
        asked << Question{QStringLiteral("confirm"), request.title, request.message, {}, {}, {}};
        auto deliver = later(page, std::move(onAnswer));
        if (_confirms.empty()) {
            _pendingConfirm = deliver;
            return;
        }
        auto answer = _confirms.front();
        _confirms.pop_front();
        deliver(answer);
    }

    void message(QWidget *page, const QString &title, const QString &text, std::function<void()> onClosed) override
    {
        asked << Question{QStringLiteral("message"), title, text, {}, {}, {}};
        const QPointer<QWidget> guard(page);
        _pendingMessage = [guard, onClosed] {
            QTimer::singleShot(0, [guard, onClosed] {
                if (guard && onClosed)
                    onClosed();
            });
        };
    }

    void dialog(QWidget *page, QWidget *dialog, ModalHost::Options, ModalHost::OnClosed onClosed) override
    {
        asked << Question{QStringLiteral("dialog"), dialog->accessibleName(), {}, {}, dialog, {}};
        auto deliver = later(page, std::move(onClosed));
        auto finish = [deliver, held = QPointer<QWidget>(dialog)](std::optional<QVariant> answer) {
            deliver(std::move(answer));
            if (held)
                held->deleteLater();
        };
        if (_dialogs.empty()) {
            _pendingDialog = finish;
            return;
        }
        auto answer = _dialogs.front();
        _dialogs.pop_front();
        finish(answer);
    }

private:
    template <typename A> static std::function<void(A)> later(QWidget *page, std::function<void(A)> callback)
    {
        const QPointer<QWidget> guard(page);
        return [guard, callback](A answer) {
            QTimer::singleShot(0, [guard, callback, answer] {
                if (guard)
                    callback(answer);
            });
        };
    }
    template <typename F> static F take(F &pending)
    {
        F taken = std::move(pending);
        pending = nullptr;
        if (!taken)
            taken = [](auto...) {};
        return taken;
    }

    std::deque<std::optional<QString>> _menus;
    std::deque<std::optional<bool>> _confirms;
    std::deque<std::optional<QVariant>> _dialogs;
    std::function<void(std::optional<QString>)> _pendingMenu;
    std::function<void(std::optional<bool>)> _pendingConfirm;
    std::function<void(std::optional<QVariant>)> _pendingDialog;
    std::function<void()> _pendingMessage;
};
