#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Reading a task definition: the bytes of a task file and the fields the program keeps.
namespace task_xml {

// By byte-order mark: FF FE UTF-16 LE, FE FF UTF-16 BE (a trailing odd byte ignored), EF BB BF
// UTF-8; otherwise UTF-8. A lone surrogate in UTF-16 becomes U+FFFD, so a file that Windows
// itself reads does not turn "Invalid" here. UTF-8 is strict: none for a malformed sequence.
std::optional<QString> decode(const QByteArray &bytes);

// What the program reads of a definition. Elements are matched by local name, so the task
// schema's default namespace (or none) makes no difference; each is the first in document
// order, and a missing child reads as "".
struct Definition {
    bool hasExec = false; // the first Exec action anywhere
    QString command;
    QString arguments;
    bool hasRegistrationInfo = false;
    QString uri;
    QString author;
    QString description;
    bool hasSettings = false;
    QString enabled; // trimmed: the schema's booleans ignore surrounding blanks
};

// Throws AppException naming the line and column when the text is not well-formed XML.
Definition parse(const QString &xml);

// UTF-16 LE with byte-order mark, the form Windows writes task files in.
QByteArray encodeUtf16(const QString &xml);

} // namespace task_xml
