#pragma once

#include <QString>

class QLabel;

// Item texts (names, paths, notes, values) come from the machine and are never markup: a
// service called "<b>x</b>" shows those characters. Qt guesses rich text from a leading tag in
// labels and tooltips, so every item text passes through here.
namespace plain_text {

// A tooltip that shows the text as written, line breaks kept; empty stays empty.
QString toolTip(const QString &text);
// The label shows its text as plain text whatever it looks like.
void makePlain(QLabel *label);

} // namespace plain_text
