#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// Texts that go into PowerShell scripts and Windows command lines.
namespace powershell {

// Doubles every single-quote character PowerShell accepts (' and U+2018 to U+201B), so the
// text stays one literal inside '...'. Anyone who can write an HKCU Run value, a user task or
// a user variable chooses these names.
QString escapeSingleQuoted(QStringView text);

// The text as a single-quoted PowerShell literal. A text with a lone surrogate (a name anyone
// may give a Run value, variable or service) is written as the expression that builds it from
// its code units instead, ([string]::new([char[]](84,55296,120))): the script stays ASCII
// there, which every way of handing it over carries, while the unit itself does not survive a
// UTF-8 command line (Linux) nor -EncodedCommand, which PowerShell decodes with
// Encoding.Unicode, whose replacement fallback turns it into U+FFFD.
QString singleQuoted(QStringView text);

// Base64 of the script's UTF-16LE code units, as -EncodedCommand takes it. Every code unit
// is kept, lone surrogates included.
QString encodeCommand(QStringView script);

// Base64 of the text's UTF-16LE code units: the form in which the collectors print a name
// that UTF-8 output could not carry, [Convert]::ToBase64String([Text.Encoding]::Unicode.GetBytes(t)).
QString utf16Base64(QStringView text);
// The text of such a column; none for text that is not Base64 of whole UTF-16 code units.
std::optional<QString> fromUtf16Base64(QStringView base64);

// True when a code unit is a surrogate without its partner: UTF-8 (a Linux command line, the
// collectors' output, a JSON file) cannot hold it and carries U+FFFD in its place.
bool hasLoneSurrogate(QStringView text);
// The text with each lone surrogate replaced by U+FFFD, as UTF-8 output carries it.
QString withoutLoneSurrogates(QStringView text);

// Sets the console's output encoding to UTF-8 without a byte-order mark; every inline script
// begins with it, so non-ASCII names come back as the runners decode them.
QString utf8OutputPrelude();

// A Windows command line is a NUL-terminated string: a NUL inside a text would cut it short.
bool hasNul(QStringView text);

} // namespace powershell
