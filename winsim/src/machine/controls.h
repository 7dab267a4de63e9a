#pragma once

#include "machine/code_pages.h"
#include "machine/state_files.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace winsim {

enum class Consent { Accept, Refuse, Delay };
QString consentName(Consent consent); // accept, refuse, delay

// A failure injected for one kind of command: a persona ("powershell", "schtasks") or a
// recognised command ("Get-Service"). The invocation prints the texts and exits with the
// code instead of doing its work; hangMs > 0 sleeps that long first, < 0 hangs until killed.
struct InjectedFailure {
    QString kind;
    int exitCode = 1;
    QString stdoutText;
    QString stderrText;
    int hangMs = 0;
    int remaining = -1; // invocations left; -1: every one

    Json toJson() const;
    static InjectedFailure fromJson(const Json &json);
};

// A folder or file of the drive tree that the user may not read; the program's file seam
// reports it as denied. With evenElevated an elevated process is refused too (SYSTEM-only).
struct ProtectedPath {
    QString path;
    bool evenElevated = false;
};

struct Controls {
    bool elevated = false;
    Consent consent = Consent::Accept;
    QList<InjectedFailure> failures;
    QList<ProtectedPath> protectedPaths;
    // The console's code page (GetOEMCP): schtasks, sc and a PowerShell that did not switch its
    // console to UTF-8 write their output in it.
    int oemCodePage = codepages::defaultOemCodePage;

    // The first failure for any of the kinds, in the order given; counts it down.
    std::optional<InjectedFailure> takeFailure(const QStringList &kinds);
    void setFailure(const InjectedFailure &failure); // replaces one of the same kind
    bool clearFailure(const QString &kind);
    bool isDenied(const QString &windowsPath, bool processElevated) const;

    Json toJson() const;
    static Controls fromJson(const Json &json);
    bool dirty = false;
};

} // namespace winsim
