#pragma once

#include <QString>

// wingdi.h defines ERROR as a macro.
#if defined(_WIN32) && defined(ERROR)
#undef ERROR
#endif

// What a streamed run hands its receiver. Kinds are compared only; they are never stored or sent.
enum class MessageType {
    LOG,           // one output line (or one assembled record) of the process
    ERROR,         // the runner failed; the text says why
    TASK_COMPLETE, // the process has ended: "Success." or a text starting with "Failure"
};

struct UIMessage {
    MessageType type;
    QString text;
};
