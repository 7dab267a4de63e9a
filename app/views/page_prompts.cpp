/*
 * Builds the confirmation, message and menu prompts of a page and returns without waiting for the
 * answer. The cards are plain frames whose buttons call ModalHost::finish(), which climbs to the
 * enclosing host and closes it; the host then runs the callback passed to open(). Menus use QMenu
 * instead and do their own bookkeeping, so that a choice or its absence is reported once, and only
 * while the page exists.
 */
#include "views/page_prompts.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "views/app_theme.h"
#include "views/plain_text.h"

namespace {

QLabel *plainLabel(const QString &text, const QString &role, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    plain_text::makePlain(label);
    label->setWordWrap(true);
    label->setProperty("textRole", role);
    label->setAccessibleName(text);
    return label;
}

// The frame has no parent yet; ModalHost takes it over in open(). The button row comes back
// through the reference, for the caller to fill.
QFrame *card(const QString &title, const QString &text, QHBoxLayout *&buttons)
{
    auto *frame = new QFrame;
    frame->setProperty("card", true);
    frame->setAccessibleName(title);
    frame->setMinimumWidth(360);
    frame->setMaximumWidth(480);
    auto *column = new QVBoxLayout(frame);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(12);
    column->addWidget(plainLabel(title, QStringLiteral("mediumTitle"), frame));
    column->addWidget(plainLabel(text, QStringLiteral("mediumBody"), frame));
    buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    // The leading stretch pushes buttons added later to the right edge.
    buttons->addStretch(1);
    column->addLayout(buttons);
    return frame;
}

QPushButton *cardButton(const QString &label, const char *kind, QWidget *parent)
{
    auto *button = new QPushButton(label, parent);
    button->setProperty("kind", QString::fromLatin1(kind));
    button->setAccessibleName(label);
    return button;
}

} // namespace

QWidget *WidgetPrompts::confirmationCard(const PromptConfirmation &request)
{
    QHBoxLayout *buttons = nullptr;
    QFrame *frame = card(request.title, request.message, buttons);
    QPushButton *cancel = cardButton(request.cancelLabel, "text", frame);
    QPushButton *confirm = cardButton(request.confirmLabel, "filled", frame);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    QObject::connect(cancel, &QPushButton::clicked, frame, [frame] { ModalHost::finish(frame, false); });
    QObject::connect(confirm, &QPushButton::clicked, frame, [frame] { ModalHost::finish(frame, true); });
    // ModalHost::open() focuses the card, and the proxy passes that on to Cancel, so pressing
    // Space straight away declines.
    frame->setFocusProxy(cancel);
    return frame;
}

QWidget *WidgetPrompts::messageCard(const QString &title, const QString &text)
{
    QHBoxLayout *buttons = nullptr;
    QFrame *frame = card(title, text, buttons);
    QPushButton *ok = cardButton(QStringLiteral("OK"), "filled", frame);
    buttons->addWidget(ok);
    // An invalid QVariant is still an answer, distinct from the empty optional of a dismissal;
    // message() treats both alike.
    QObject::connect(ok, &QPushButton::clicked, frame, [frame] { ModalHost::finish(frame, QVariant()); });
    frame->setFocusProxy(ok);
    return frame;
}

void WidgetPrompts::menu(QWidget *page, const QPoint &globalPosition, const QList<PromptMenuEntry> &entries,
                         std::function<void(std::optional<QString>)> onChosen)
{
    auto *menu = new QMenu(page);
    menu->setAccessibleName(QStringLiteral("Actions"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const PromptMenuEntry &entry : entries) {
        if (entry.separatorBefore)
            menu->addSeparator();
        AppTheme::contextMenuTextItem(menu, entry.label, entry.value, entry.enabled);
    }
    // Shared by both handlers and the delayed call, which can run after the menu has been deleted,
    // so the flag cannot live in the menu or on this stack.
    auto answered = std::make_shared<bool>(false);
    const QPointer<QWidget> guard(page);
    QObject::connect(menu, &QMenu::triggered, menu, [answered, guard, onChosen](QAction *action) {
        if (*answered)
            return;
        *answered = true;
        if (guard)
            onChosen(AppTheme::contextMenuValue(action));
    });
    // QMenu hides before it reports the chosen action; the "no choice" answer waits a turn.
    QObject::connect(menu, &QMenu::aboutToHide, menu, [answered, guard, onChosen] {
        // If an action was chosen, triggered has set the flag by the time this runs and nothing
        // more is reported. Otherwise the callback gets an empty optional.
        QTimer::singleShot(0, [answered, guard, onChosen] {
            if (*answered)
                return;
            *answered = true;
            if (guard)
                onChosen(std::nullopt);
        });
    });
    menu->popup(globalPosition);
}

void WidgetPrompts::confirm(QWidget *page, const PromptConfirmation &request,
                            std::function<void(std::optional<bool>)> onAnswer)
{
    ModalHost::open(page, confirmationCard(request), {true}, [onAnswer](std::optional<QVariant> answer) {
        // Three outcomes reach the caller: true for confirm, false for cancel, and an empty
        // optional when the card was dismissed by Escape or a press beside it.
        if (!answer)
            onAnswer(std::nullopt);
        else
            onAnswer(answer->toBool());
    });
}

void WidgetPrompts::message(QWidget *page, const QString &title, const QString &text, std::function<void()> onClosed)
{
    // The callback may be empty here, so it is tested before the call. It runs for OK and for a
    // dismissal.
    ModalHost::open(page, messageCard(title, text), {true}, [onClosed](std::optional<QVariant>) {
        if (onClosed)
            onClosed();
    });
}

void WidgetPrompts::dialog(QWidget *page, QWidget *dialog, ModalHost::Options options, ModalHost::OnClosed onClosed)
{
    ModalHost::open(page, dialog, options, std::move(onClosed));
}
