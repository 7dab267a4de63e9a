#pragma once

#include "powershell/context.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

namespace winsim::ps {

// Knows one shape of PowerShell command line and carries it out. The context holds the
// decoded script (ctx.host.script, parsed in ctx.ast) or the -File path, and the machine.
class Recogniser {
public:
    virtual ~Recogniser() = default;
    // The name the journal records as "recognised" and injected failures are keyed by.
    virtual QString name() const = 0;
    virtual bool matches(const PsContext &ctx) const = 0;
    // Prints, changes the machine, sets ctx.exitCode / ctx.lastFailed. May throw
    // TerminatingError (reported as PowerShell does) or UnsupportedStatement.
    virtual void run(PsContext &ctx) const = 0;
};

// A script shape written as the script itself with placeholders (see matchTemplate); any
// of the templates matches, and accept (when given) must take its captures. The handler gets
// the captures; without one, the script runs with winsim's cmdlets (executeScript).
class TemplateRecogniser : public Recogniser {
public:
    using Handler = std::function<void(PsContext &, const QMap<QString, QString> &)>;
    using Accept = std::function<bool(const QMap<QString, QString> &)>;
    TemplateRecogniser(QString name, QStringList templates, Handler handler = {}, Accept accept = {});
    QString name() const override { return _name; }
    bool matches(const PsContext &ctx) const override;
    void run(PsContext &ctx) const override;

private:
    std::optional<QMap<QString, QString>> captures(const PsContext &ctx) const;
    QString _name;
    QStringList _templates;
    Handler _handler;
    Accept _accept;
};

// A -File script, by its file name (any folder, any case).
class FileRecogniser : public Recogniser {
public:
    using Handler = std::function<void(PsContext &)>;
    FileRecogniser(QString name, QString fileName, Handler handler);
    QString name() const override { return _name; }
    bool matches(const PsContext &ctx) const override;
    // The shipped scripts switch the console to UTF-8 before they print anything: a script file
    // that is there and does not is answered in the machine's OEM code page, as on Windows.
    void run(PsContext &ctx) const override;

private:
    QString _name;
    QString _fileName;
    Handler _handler;
};

class Dispatcher {
public:
    void add(std::unique_ptr<Recogniser> recogniser);
    // The first recogniser, in the order added, whose shape the script has.
    const Recogniser *find(const PsContext &ctx) const;
    const std::vector<std::unique_ptr<Recogniser>> &recognisers() const { return _recognisers; }

    // Every recogniser winsim knows (see recognisers.cpp).
    static const Dispatcher &builtins();

private:
    std::vector<std::unique_ptr<Recogniser>> _recognisers;
};

// Adds winsim's recognisers to a dispatcher; new ones go into recognisers.cpp.
void addBuiltinRecognisers(Dispatcher &dispatcher);

// The services listing as Get-CimInstance win32_service | select * | ConvertTo-CSV prints
// it: the #TYPE line, the header, one record per service (every field quoted). With names,
// only those services (compared as -eq does, without regard to case); when none of them
// exists nothing at all is printed, as ConvertTo-CSV prints nothing for no objects.
QStringList cimServiceCsv(const MachineState &state, const QStringList &names = {});

// The scripts the program runs with -File, by file name (collectors.cpp).
void addCollectorRecognisers(Dispatcher &dispatcher);

} // namespace winsim::ps
