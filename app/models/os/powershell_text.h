#pragma once

#include <QString>
#include <QStringView>

// Texts that go into PowerShell scripts and Windows command lines.
namespace powershell {

// Doubles every single-quote character PowerShell accepts (' and U+2018 to U+201B), so the
// text stays one literal inside '...'. Anyone who can write an HKCU Run value, a user task or
// a user variable chooses these names.
QString escapeSingleQuoted(QStringView text);

// The text as a single-quoted PowerShell literal.
QString singleQuoted(QStringView text);

// Base64 of the script's UTF-16LE code units, as -EncodedCommand takes it. Every code unit
// is kept, lone surrogates included.
QString encodeCommand(QStringView script);

// Sets the console's output encoding to UTF-8 without a byte-order mark; every inline script
// begins with it, so non-ASCII names come back as the runners decode them.
QString utf8OutputPrelude();

// A Windows command line is a NUL-terminated string: a NUL inside a text would cut it short.
bool hasNul(QStringView text);

} // namespace powershell
