#include "powershell/dispatcher.h"

#include "powershell/executor.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace winsim::ps {

TemplateRecogniser::TemplateRecogniser(QString name, QStringList templates, Handler handler, Accept accept)
    : _name(std::move(name)), _templates(std::move(templates)), _handler(std::move(handler)), _accept(std::move(accept))
{
}

std::optional<QMap<QString, QString>> TemplateRecogniser::captures(const PsContext &ctx) const
{
    if (ctx.host.mode != HostInvocation::Mode::Command && ctx.host.mode != HostInvocation::Mode::EncodedCommand)
        return std::nullopt;
    for (const QString &t : _templates)
        if (auto c = matchTemplate(t, ctx.host.script); c && (!_accept || _accept(*c)))
            return c;
    return std::nullopt;
}

bool TemplateRecogniser::matches(const PsContext &ctx) const
{
    return captures(ctx).has_value();
}

void TemplateRecogniser::run(PsContext &ctx) const
{
    const auto c = captures(ctx);
    if (_handler)
        _handler(ctx, c.value_or(QMap<QString, QString>()));
    else
        executeScript(ctx);
}

FileRecogniser::FileRecogniser(QString name, QString fileName, Handler handler)
    : _name(std::move(name)), _fileName(std::move(fileName)), _handler(std::move(handler))
{
}

bool FileRecogniser::matches(const PsContext &ctx) const
{
    if (ctx.host.mode != HostInvocation::Mode::File)
        return false;
    const QString file = ctx.host.file.section(QLatin1Char('\\'), -1).section(QLatin1Char('/'), -1);
    return file.compare(_fileName, Qt::CaseInsensitive) == 0;
}

void FileRecogniser::run(PsContext &ctx) const
{
    QString path = ctx.host.file;
    if (!QFileInfo(path).isFile())
        path = ctx.machine().hostPath(path);
    QFile script(path);
    bool utf8 = true;
    if (script.open(QIODevice::ReadOnly)) {
        static const QRegularExpression setsUtf8(
            QStringLiteral("^\\s*\\[Console\\]::OutputEncoding\\s*=\\s*\\[System\\.Text\\.UTF8Encoding\\]"),
            QRegularExpression::MultilineOption | QRegularExpression::CaseInsensitiveOption);
        utf8 = setsUtf8.match(QString::fromUtf8(script.readAll())).hasMatch();
    }
    ctx.invocation.setUtf8Output(utf8);
    _handler(ctx);
}

void Dispatcher::add(std::unique_ptr<Recogniser> recogniser)
{
    _recognisers.push_back(std::move(recogniser));
}

const Recogniser *Dispatcher::find(const PsContext &ctx) const
{
    for (const auto &r : _recognisers)
        if (r->matches(ctx))
            return r.get();
    return nullptr;
}

const Dispatcher &Dispatcher::builtins()
{
    static const Dispatcher d = [] {
        Dispatcher made;
        addBuiltinRecognisers(made);
        return made;
    }();
    return d;
}

} // namespace winsim::ps
