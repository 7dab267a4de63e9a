#pragma once

#include "models/feedback/feedback_payload.h"

// The sink label this program was built with; a release build is "live".
FeedbackSinkKind feedbackSinkFromBuild();
