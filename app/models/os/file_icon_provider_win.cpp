// The Windows side of the file-icon seam.
#include "models/os/file_icon_provider.h"

#include <QtGlobal>

#ifdef Q_OS_WIN

#include "models/os/windows/win32_file_icon.h"

namespace os {
namespace {

class ShellFileIconProvider : public FileIconProvider {
public:
    std::optional<QByteArray> extract(const QString &path) override
    {
        const auto bytes = _extractor.extract(path.toStdWString());
        if (!bytes)
            return std::nullopt;
        return QByteArray(reinterpret_cast<const char *>(bytes->data()), static_cast<qsizetype>(bytes->size()));
    }

private:
    win32::ApplicationIconExtractor _extractor;
};

} // namespace

std::unique_ptr<FileIconProvider> makeFileIconProvider()
{
    return std::make_unique<ShellFileIconProvider>();
}

} // namespace os

#endif
