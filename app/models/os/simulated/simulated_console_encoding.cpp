#include "models/os/console_encoding.h"

#include <QFile>
#include <QStringDecoder>

#include <nlohmann/json.hpp>

#include "models/os/file_access.h"

#ifndef Q_OS_WIN

namespace os {

namespace {

constexpr int utf8CodePage = 65001;
// As winsim reads its controls: 850 unless set to one of the code pages it writes.
constexpr int defaultCodePage = 850;

bool writtenByWinsim(int page)
{
    return page == 437 || page == 850 || page == utf8CodePage;
}

} // namespace

// Read at every run, as the controls are: a machine switched to another code page is answered
// in it at once.
int consoleCodePage()
{
    QFile file(simulatedControlsFile());
    if (!file.open(QIODevice::ReadOnly))
        return defaultCodePage;
    const auto controls = nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
    if (!controls.is_object())
        return defaultCodePage;
    const auto page = controls.find("oemCodePage");
    if (page == controls.end() || !page->is_number_integer() || !writtenByWinsim(page->get<int>()))
        return defaultCodePage;
    return page->get<int>();
}

QString decodeConsoleText(const QByteArray &bytes)
{
    const int page = consoleCodePage();
    if (page == utf8CodePage)
        return QString::fromUtf8(bytes);
    // Qt reads the IBM code pages through ICU here, while winsim writes them from tables of its
    // own: a mistake in either shows in the tests.
    const QByteArray name = "IBM" + QByteArray::number(page);
    QStringDecoder decoder(name.constData());
    if (!decoder.isValid())
        return QString::fromLatin1(bytes);
    QString text = decoder.decode(bytes);
    // ICU follows IBM's table, where 437's 0xE6 is the Greek mu; Windows' has the micro sign.
    if (page == 437)
        text.replace(QChar(0x03BC), QChar(0x00B5));
    return text;
}

} // namespace os

#endif
