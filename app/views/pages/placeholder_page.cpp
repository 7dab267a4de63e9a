#include "views/pages/placeholder_page.h"

#include <QVBoxLayout>

#include "views/widgets/page_frame.h"

PlaceholderPage::PlaceholderPage(const QString &title, QWidget *parent) : RailPage(parent)
{
    PageHeaderOptions header;
    header.title = title;
    header.guidePageName = title;
    _frame = new AppPageLayout(header, nullptr, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_frame);
}
