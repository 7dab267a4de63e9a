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

// A word-wrapped label breaks a line only where its text allows, and is never narrower than
// its longest unbroken run: a path, a GUID or a long name would widen its dialog past the
// screen. The text with a zero-width break opportunity after each separator (\ / - _ . and the
// like) and inside every long run; what it shows is unchanged.
QString breakable(const QString &text);
// Sets a wrapping label's text breakable; `shownText` still answers the text as given.
void setBreakableText(QLabel *label, const QString &text);
// The label's text as it was given, without the break opportunities.
QString shownText(const QLabel *label);

} // namespace plain_text
