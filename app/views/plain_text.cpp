#include "views/plain_text.h"

#include <QLabel>

namespace plain_text {

QString toolTip(const QString &text)
{
    if (text.isEmpty())
        return {};
    // A tooltip is rich text when it says so; the escaped text inside shows every character.
    return QStringLiteral("<qt><p style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() +
           QStringLiteral("</p></qt>");
}

void makePlain(QLabel *label)
{
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(label->textInteractionFlags() & ~Qt::LinksAccessibleByMouse);
    label->setOpenExternalLinks(false);
}

} // namespace plain_text
