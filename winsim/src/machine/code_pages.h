#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>

namespace winsim::codepages {

// The console code pages the machine can be set to: 437 (US), 850 (Western Europe) and 65001
// (UTF-8, Windows' "Unicode for worldwide language support").
constexpr int utf8 = 65001;
constexpr int defaultOemCodePage = 850;
const QList<int> &supported();
bool isSupported(int codePage);

// The text as a console program writes it in that code page: a character the code page
// cannot hold becomes '?', one for each character (a surrogate pair is one), as Windows
// writes it. UTF-8 holds everything but a lone surrogate, which becomes U+FFFD.
QByteArray encode(int codePage, QStringView text);

// The bytes read back in that code page (UTF-8: malformed bytes become U+FFFD).
QString decode(int codePage, const QByteArray &bytes);

} // namespace winsim::codepages
