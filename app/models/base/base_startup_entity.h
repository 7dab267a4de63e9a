#pragma once

#include "models/base/base_app_item.h"

// The layer between the base item and the startup program kind; it adds nothing.
class BaseStartupEntity : public BaseAppItem {
protected:
    using BaseAppItem::BaseAppItem;
};
