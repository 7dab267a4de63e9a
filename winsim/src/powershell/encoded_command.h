#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace winsim::ps {

// -EncodedCommand: Base64 of the script's UTF-16 LE code units. Code units travel as they
// are, lone surrogates included; a trailing odd byte is dropped.
QByteArray encodeCommand(const QString &script);
// nullopt when the text is not Base64.
std::optional<QString> decodeCommand(const QString &base64);

} // namespace winsim::ps
