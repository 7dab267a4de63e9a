#include "views/pages/list_page_base.h"

#include <QAction>
#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "controllers/home/table_tab_session.h"
#include "views/app_theme.h"
#include "views/page_message_bar.h"
#include "views/page_table_model.h"
#include "views/pages/list_page.h"
#include "views/widgets/custom_table.h"
#include "views/widgets/elided_label.h"
#include "views/widgets/page_frame.h"

ListPageBase::ListPageBase(TableTabSession &session, QWidget *parent, ScrollMemory memory)
    : RailPage(parent), _session(session), _memory(memory)
{
}

QPixmap ListPageBase::magnifierIcon(const QColor &colour)
{
    QPixmap pixmap(40, 40);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 1.8, Qt::SolidLine, Qt::RoundCap));
    painter.drawEllipse(QRectF(3.5, 3.5, 10, 10));
    painter.drawLine(QPointF(12, 12), QPointF(16.5, 16.5));
    return pixmap;
}

QString ListPageBase::shownCount(std::size_t shown, std::size_t total, const QString &of)
{
    return QString::number(shown) + QStringLiteral(" shown (") + QString::number(total) + QLatin1Char(' ') + of +
           QLatin1Char(')');
}

PromptConfirmation ListPageBase::removalQuestion(const QString &title, const QString &message)
{
    PromptConfirmation confirmation;
    confirmation.title = title;
    confirmation.message = message;
    confirmation.confirmLabel = QStringLiteral("Remove");
    confirmation.cancelLabel = QStringLiteral("Cancel");
    return confirmation;
}

QLineEdit *ListPageBase::makeSearchField(const QString &placeholder, const QString &accessibleName,
                                         std::function<void(const QString &)> onText, std::optional<QPixmap> icon)
{
    _search = new QLineEdit(_session.searchText);
    _search->setPlaceholderText(placeholder);
    _search->setAccessibleName(accessibleName);
    _search->setClearButtonEnabled(true);
    QFont searchFont = _search->font();
    searchFont.setPixelSize(13);
    _search->setFont(searchFont);
    QAction *magnifier = _search->addAction(QIcon(icon ? *icon : magnifierIcon(AppTheme::secondaryText(this))),
                                            QLineEdit::LeadingPosition);
    // The field's two buttons are named by their actions.
    magnifier->setText(QStringLiteral("Search"));
    if (auto *clear = _search->findChild<QAction *>(QStringLiteral("_q_qlineeditclearaction")))
        clear->setText(QStringLiteral("Clear search"));
    connect(_search, &QLineEdit::textChanged, this, std::move(onText));
    _searchControl = PageAppBarTitle::searchToolbarControl(_search);
    return _search;
}

QWidget *ListPageBase::searchControl() const
{
    return _searchControl;
}

ElidedLabel *ListPageBase::makeCountLabel(const QString &caption)
{
    _count = new ElidedLabel;
    // Named by its own text, so a reader hears each new count; what it counts is the description.
    _count->setAccessibleDescription(caption);
    QFont countFont = _count->font();
    countFont.setPixelSize(12);
    _count->setFont(countFont);
    return _count;
}

void ListPageBase::placeFrame(PageHeaderOptions header, QWidget *body)
{
    header.padding = QMargins(40, 32, 40, 0);
    _frame = new AppPageLayout(header, body ? body : static_cast<QWidget *>(_table), this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_frame);
}

TableColumnSpec &ListPageBase::Columns::add(const QString &label, std::optional<double> width, QStringList samples,
                                            double extra)
{
    TableColumnSpec made;
    made.label = label;
    made.preferredWidth = width;
    made.sampleValues = std::move(samples);
    made.extraContentWidth = extra;
    made.onSort = _onSort;
    _specs << made;
    return _specs.last();
}

void ListPageBase::showBusy(bool busy, std::initializer_list<QWidget *> controls, PageTableModel *model,
                            int toggleColumn)
{
    const bool wasBusy = controls.size() > 0 && !(*controls.begin())->isEnabled();
    for (QWidget *control : controls)
        control->setEnabled(!busy);
    _frame->header()->setBusy(busy);
    if (wasBusy != busy && model->rowCount() > 0) {
        // The switches read the busy flag: repaint them when it turns.
        Q_EMIT model->dataChanged(model->index(0, toggleColumn), model->index(model->rowCount() - 1, toggleColumn));
    }
}

void ListPageBase::showCount(const QString &text)
{
    _count->setText(text);
    QPalette palette = _count->palette();
    palette.setColor(QPalette::WindowText, AppTheme::secondaryText(this));
    _count->setPalette(palette);
}

void ListPageBase::clearSearchQuietly()
{
    const QSignalBlocker quiet(_search);
    _search->clear();
}

void ListPageBase::rememberScroll()
{
    // Until the table has restored a saved offset, its own offset is not the user's.
    const bool restorePending = _memory == ScrollMemory::unlessRestorePending ? _session.scrollOffset > 0 : true;
    if (_table->restored() || !restorePending)
        _session.scrollOffset = _table->verticalOffset();
}

void ListPageBase::scrollRowIntoView(int row)
{
    _session.scrollOffset = double(row) * rowHeight;
    _table->setInitialOffset(_session.scrollOffset);
    QTimer::singleShot(0, this, [this, row] {
        if (!page_continuation::isShown(this))
            return;
        const double target = std::clamp(double(row) * rowHeight, 0.0, std::max(0.0, _table->maxVerticalOffset()));
        _table->setVerticalOffset(target);
        _session.scrollOffset = _table->verticalOffset();
    });
}

void ListPageBase::showMessage(const QString &text)
{
    PageMessageBar::show(this, text);
}

std::function<void(const std::exception_ptr &)> ListPageBase::messageOnError(QString prefix)
{
    return [this, prefix = std::move(prefix)](const std::exception_ptr &error) {
        showMessage(prefix + list_page::errorText(error));
    };
}
