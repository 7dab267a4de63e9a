#pragma once

#include "machine/machine.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace winsim {

// One run of a persona: what it prints, what it did, and its journal line.
class Invocation {
public:
    Invocation(Machine &machine, QString persona, QStringList argv);

    Machine &machine() const { return _machine; }
    const QString &persona() const { return _persona; }
    const QStringList &argv() const { return _argv; }
    bool elevated() const { return _elevated; }

    // The console's encoding: the machine's OEM code page, as every Windows console program
    // writes to a pipe, until a PowerShell script sets [Console]::OutputEncoding to UTF-8.
    void setUtf8Output(bool on) { _utf8Output = on; }
    bool utf8Output() const { return _utf8Output; }
    int outputCodePage() const;

    // Written at once (Windows line ends, in the console's encoding), so a streamed reader sees
    // lines as they come.
    void out(const QString &line);
    void outText(const QString &text); // as given, no line end added
    void err(const QString &text);     // a line end is added when missing
    void effect(const QString &text) { _effects << text; }

    void setRecognised(const QString &name) { _recognised = name; }
    const QString &recognised() const { return _recognised; }
    void setUnrecognised() { _unrecognised = true; }
    void setConsent(const QString &answer) { _consent = answer; }
    const QStringList &effects() const { return _effects; }
    void setExitCode(int code) { _exitCode = code; }
    int exitCode() const { return _exitCode; }

    // Applies an injected failure for the recognised command or the persona, if one is
    // set: prints its texts, hangs if asked, and answers its exit code.
    std::optional<int> injectedFailure();

    Json journalLine() const;
    void writeJournal();

private:
    Machine &_machine;
    QString _persona;
    QStringList _argv;
    bool _elevated = false;
    int _oemCodePage = codepages::defaultOemCodePage;
    bool _utf8Output = false;
    QString _recognised;
    bool _unrecognised = false;
    std::optional<QString> _consent;
    QStringList _effects;
    int _exitCode = 0;
    bool _journalWritten = false;
};

// The personas winsim answers as; nullopt for any other program. Takes a file name or path
// ("C:\Windows\system32\schtasks.exe", "SC", "services.msc" -> mmc).
std::optional<QString> personaForProgram(const QString &program);

int runPersona(Machine &machine, const QString &persona, const QStringList &argv);

} // namespace winsim
