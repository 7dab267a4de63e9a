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

namespace {

constexpr char16_t zeroWidthSpace = 0x200B;
const char *const unbrokenProperty = "unbrokenText";

bool isSeparator(QChar unit)
{
    switch (unit.unicode()) {
    case u'\\':
    case u'/':
    case u'-':
    case u'_':
    case u'.':
    case u',':
    case u';':
    case u':':
    case u'=':
    case u'&':
    case u'?':
    case u'|':
    case u'}':
    case u')':
    case u']':
        return true;
    default:
        return false;
    }
}

} // namespace

QString breakable(const QString &text)
{
    // A run this long gets a break opportunity even without a separator.
    constexpr int longestRun = 10;
    QString out;
    out.reserve(text.size() + text.size() / 4);
    int run = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar unit = text.at(i);
        out += unit;
        if (unit.isSpace()) {
            run = 0;
            continue;
        }
        ++run;
        if (i + 1 == text.size() || unit.isHighSurrogate())
            continue;
        // Never before a blank (a break is there already) nor a mark, which belongs to the
        // character before it.
        const QChar next = text.at(i + 1);
        if (next.isSpace() || next.isMark() || next.isLowSurrogate())
            continue;
        if (isSeparator(unit) || run >= longestRun) {
            out += QChar(zeroWidthSpace);
            run = 0;
        }
    }
    return out;
}

void setBreakableText(QLabel *label, const QString &text)
{
    label->setProperty(unbrokenProperty, text);
    label->setText(breakable(text));
}

QString shownText(const QLabel *label)
{
    const QVariant unbroken = label->property(unbrokenProperty);
    return unbroken.isValid() ? unbroken.toString() : label->text();
}

} // namespace plain_text
