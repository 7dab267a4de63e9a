#include "models/feedback/feedback_debug_options.h"

FeedbackSinkKind feedbackSinkFromBuild()
{
    const QString name = QStringLiteral(QRV_FEEDBACK_SINK);
    if (name == QLatin1String("local"))
        return FeedbackSinkKind::local;
    if (name == QLatin1String("staging"))
        return FeedbackSinkKind::staging;
    return FeedbackSinkKind::live;
}
