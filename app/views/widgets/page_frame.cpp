#include "views/widgets/page_frame.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "models/os/desktop_actions.h"
#include "services/log.h"
#include "views/accessible_text.h"
#include "views/app_theme.h"
#include "views/widgets/elided_label.h"
#include "views/widgets/flow_layout.h"
#include "views/widgets/help_button.h"
#include "views/widgets/feedback_dialog.h"

namespace {

void setSecondaryText(ElidedLabel *label, int pixelSize)
{
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    label->setFont(font);
    label->setColourOf([](const QWidget *context) { return AppTheme::secondaryText(context); });
}

// Wraps a search field so that it never grows past 270 px and takes a narrower width whole.
class SearchBox : public QWidget {
public:
    explicit SearchBox(QWidget *field)
    {
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(field);
        setFixedHeight(PageAppBarTitle::toolbarHeight);
        setMaximumWidth(PageAppBarTitle::searchFieldWidth);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return QSize(PageAppBarTitle::searchFieldWidth, PageAppBarTitle::toolbarHeight); }
};

} // namespace

PageAppBarTitle::PageAppBarTitle(const QString &title, const QString &subtitle, QWidget *parent)
    : QWidget(parent), _title(new QLabel(title, this)), _subtitle(new ElidedLabel(subtitle, 2, this))
{
    _title->setProperty("textRole", QStringLiteral("largeTitle"));
    _title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    _subtitle->setVisible(!subtitle.isEmpty());
    setSecondaryText(_subtitle, 13);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(_title);
    if (!subtitle.isEmpty()) {
        column->addSpacing(4);
        column->addWidget(_subtitle);
    }
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
}

QWidget *PageAppBarTitle::toolbarWrap(const QList<QWidget *> &controls, QWidget *parent)
{
    auto *wrap = new QWidget(parent);
    auto *flow = new FlowLayout(10, 6, wrap);
    for (QWidget *control : controls)
        flow->addWidget(control);
    return wrap;
}

QWidget *PageAppBarTitle::toolbarControl(QWidget *control, std::optional<int> width)
{
    control->setFixedHeight(toolbarHeight);
    if (width)
        control->setFixedWidth(*width);
    return control;
}

QWidget *PageAppBarTitle::searchToolbarControl(QWidget *field)
{
    return new SearchBox(field);
}

AppPageHeader::AppPageHeader(const PageHeaderOptions &options, QWidget *parent)
    : QWidget(parent), _guidePageName(options.guidePageName),
      _titleBlock(new PageAppBarTitle(options.title, options.subtitle, this)), _titleRow(new QHBoxLayout),
      _help(nullptr), _toolbar(options.toolbar), _countText(options.countText), _progress(new QProgressBar(this)),
      _status(new ElidedLabel({}, 1, this)), _message(new QLabel(this)), _column(new QVBoxLayout(this)),
      _busy(options.busy), _hasStatus(options.statusText.has_value()),
      _opener([](const QString &address) { os::WebCommands::openUrl(address); })
{
    _titleRow->setContentsMargins(0, 0, 0, 0);
    _titleRow->setSpacing(8);
    _titleRow->addWidget(_titleBlock, 1);
    if (options.trailing) {
        options.trailing->setParent(this);
        _titleRow->addWidget(options.trailing);
    }
    AlertHelpButton::Options help;
    help.isEnabled = true;
    help.helpLabel = QStringLiteral("Open help for this page");
    help.guideAddress = os::buildPageGuideUrl(_guidePageName);
    const QPointer<AppPageHeader> self(this);
    help.opener = [self](QString address) -> QCoro::Task<> {
        if (self)
            self->_opener(address);
        co_return;
    };
    help.onOpenError = [self](const QString &error) {
        Log(QStringLiteral("AppPageHeader")).e(QStringLiteral("Failed to open the page guide"), error);
        if (self)
            self->showMessage(QStringLiteral("Failed to open browser\n\n") + error);
    };
    _help = new AlertHelpButton(std::move(help), this);
    _titleRow->addWidget(_help, 0, Qt::AlignTop);
    // The page's guide name is the feedback dialog's location.
    setFeedbackButton(new FeedbackIconButton([self] {
        if (self)
            FeedbackDialog::open(self, self->_guidePageName);
    }));

    if (_toolbar)
        _toolbar->setParent(this);
    if (_countText)
        _countText->setParent(this);

    _progress->setRange(0, 0); // indeterminate
    _progress->setTextVisible(false);
    _progress->setFixedHeight(4);
    _status->setText(options.statusText.value_or(QString()));
    setSecondaryText(_status, 12);
    _message->setProperty("messageBar", true);
    _message->setWordWrap(true);
    _message->hide();

    _column->setContentsMargins(options.padding);
    _column->setSpacing(0);
    relayout();
}

void AppPageHeader::setBusy(bool busy)
{
    if (busy == _busy)
        return;
    _busy = busy;
    relayout();
}

void AppPageHeader::setStatusText(const std::optional<QString> &text)
{
    _hasStatus = text.has_value();
    _status->setText(text.value_or(QString()));
    relayout();
}

void AppPageHeader::setPadding(const QMargins &padding)
{
    _column->setContentsMargins(padding);
}

void AppPageHeader::setFeedbackButton(QWidget *button)
{
    if (_feedback)
        _feedback->deleteLater();
    _feedback = button;
    if (button) {
        button->setParent(this);
        _titleRow->addWidget(button, 0, Qt::AlignTop);
    }
}

QList<int> AppPageHeader::verticalGaps() const
{
    QList<int> gaps;
    for (int i = 0; i < _column->count(); ++i) {
        if (QSpacerItem *spacer = _column->itemAt(i)->spacerItem())
            gaps << spacer->sizeHint().height();
    }
    return gaps;
}

void AppPageHeader::openGuide()
{
    _help->click();
}

void AppPageHeader::showMessage(const QString &text)
{
    _message->setText(text);
    _message->show();
    relayout();
    // Heard at once, wherever the keyboard is, as the window's other message bars are.
    QAccessibleEvent shown(_message, QAccessible::Alert);
    accessible_text::report(&shown);
    QTimer::singleShot(messageBarMs, _message, [this, text] {
        // A newer message keeps its own four seconds.
        if (_message->text() != text)
            return;
        _message->hide();
        relayout();
    });
}

void AppPageHeader::relayout()
{
    while (QLayoutItem *item = _column->takeAt(0)) {
        if (item->layout() != _titleRow)
            delete item; // spacers and widget wrappers; the widgets stay
    }
    _column->addLayout(_titleRow);
    if (_toolbar) {
        _column->addSpacing(24);
        _column->addWidget(_toolbar);
    }
    _progress->setVisible(_busy);
    if (_busy) {
        _column->addSpacing(8);
        _column->addWidget(_progress);
    }
    _status->setVisible(_hasStatus);
    if (_hasStatus) {
        _column->addSpacing(8);
        _column->addWidget(_status);
    }
    if (_toolbar || _countText || _hasStatus || _busy)
        _column->addSpacing(12);
    if (_countText) {
        _column->addWidget(_countText);
        _column->addSpacing(10);
    }
    if (_message->isVisibleTo(this)) {
        _column->addSpacing(8);
        _column->addWidget(_message);
    }
}

AppPageLayout::AppPageLayout(const PageHeaderOptions &header, QWidget *body, QWidget *parent)
    : QWidget(parent), _header(new AppPageHeader(header, this)), _body(body ? body : new QWidget)
{
    _body->setParent(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(_header);
    column->addWidget(_body, 1);
}

void AppPageLayout::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), AppTheme::pageBackground(this));
}
