#include "models/base/base_app_item.h"

#include "models/base/csv_fields.h"
#include "models/base/item_display_texts.h"
#include "models/base/json_text.h"
#include "models/exceptions/app_exception.h"
#include "models/exceptions/item_not_removed_exception.h"

using namespace json_text;

const PooledText &BaseAppItem::enabledState()
{
    static const PooledText enabled(QStringLiteral("Enabled"));
    return enabled;
}

const PooledText &BaseAppItem::stateTextFor(bool enabled)
{
    static const PooledText disabled(QStringLiteral("Disabled"));
    return enabled ? enabledState() : disabled;
}

const QString &BaseAppItem::stateFor(bool enabled)
{
    return stateTextFor(enabled).text();
}

void BaseAppItem::setStatus(bool enabled)
{
    _status = enabled;
    _startupState = stateTextFor(enabled);
}

void BaseAppItem::setStartupState(const QString &state)
{
    _startupState = state;
    _status = state == QLatin1String("Enabled");
}

std::optional<QString> BaseAppItem::explorerPath() const
{
    const std::optional<QString> command = programCommand();
    return command ? item_texts::executablePathFromCommand(*command) : std::nullopt;
}

std::optional<QString> BaseAppItem::changeDetail(EventType, const BaseAppItem *) const
{
    return std::nullopt;
}

std::optional<BaseAppItem::ComparedField> BaseAppItem::comparedChange(const BaseAppItem &) const
{
    return std::nullopt;
}

bool BaseAppItem::rejectRestoresAllOf(const BaseAppItem &) const
{
    return true;
}

QCoro::Task<> BaseAppItem::remove()
{
    throw ItemNotRemovedException(QStringLiteral("Removing this item is not supported"));
    co_return;
}

BaseAppItem::Json BaseAppItem::toJson() const
{
    Json json = Json::object();
    json_text::ValueFields fields(json);
    writeFields(fields);
    return json;
}

void BaseAppItem::writeBaseFields(json_text::FieldWriter &out) const
{
    out.exactText("name", name);
    out.exactText("applicationPathName", applicationPathName);
    out.exactText("userNote", userNote);
    out.text("firstDetected", firstDetected.toText());
    out.boolean("alwaysIgnore", alwaysIgnore);
    out.boolean("alwaysIgnoreXML", alwaysIgnoreXML);
    out.boolean("status", _status);
    out.text("startupState", _startupState.text());
    out.text("type", source_type::toJsonText(_type));
}

void BaseAppItem::readBaseJson(const Json &object, const QString &defaultStartupState)
{
    json_text::ObjectReader fields(object);
    name = fields.textOr("name");
    applicationPathName = fields.textOr("applicationPathName");
    userNote = fields.textOr("userNote");
    firstDetected = readTime(fields.textOr("firstDetected"), firstDetected);
    alwaysIgnore = fields.boolOr("alwaysIgnore", false);
    const bool status = fields.boolOr("status", true);
    restoreState(status, fields.textOr("startupState", defaultStartupState));
}

ItemTime BaseAppItem::readTime(const QString &text, const ItemTime &current)
{
    if (text.isEmpty())
        return current;
    return ItemTime::parse(text).value_or(ItemTime::now());
}
