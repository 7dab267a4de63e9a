#pragma once

#include <QString>

#include <memory>
#include <type_traits>
#include <utility>

#include "models/environmentvariables/environment_variable_entity.h"
#include "models/scheduledtasks/scheduled_task_entity.h"
#include "models/services/service_entity.h"
#include "models/startup/startup_entity.h"

// Monitored items for tests, named field by field at the call site:
//
//     items::startup("Agent").identity("Registry|HKCU|Agent").command("C:\\a.exe").state("Disabled")
//
// A builder hands out its item as a shared pointer of the item's type or of any base, so it
// can be passed wherever an item is taken; value() copies it for code that holds items by
// value. Every setter sets the one field it names (command() of a startup program also sets
// the shown path, as the collector does), so a test states exactly what it relies on.
namespace items {

template <class Entity, class Self> class ItemBuilder {
public:
    Self &name(const QString &text) { return set(&Entity::name, text); }
    Self &shownPath(const QString &text) { return set(&Entity::applicationPathName, text); }
    Self &note(const QString &text) { return set(&Entity::userNote, text); }
    Self &detected(const ItemTime &time) { return set(&Entity::firstDetected, time); }
    Self &state(const QString &startupState)
    {
        _item->setStartupState(startupState);
        return self();
    }
    Self &enabled(bool on)
    {
        _item->setStatus(on);
        return self();
    }
    // Any other field: .set(&ServiceEntity::processId, "4242").
    template <class Field, class Owner, class Value>
    requires std::is_base_of_v<Owner, Entity> Self &set(Field Owner::*field, Value &&value)
    {
        (*_item).*field = std::forward<Value>(value);
        return self();
    }
    // Anything a setter does not reach: .with([](ServiceEntity &s) { ... }).
    template <class Change> Self &with(Change &&change)
    {
        std::forward<Change>(change)(*_item);
        return self();
    }

    template <class Base>
    requires std::is_base_of_v<Base, Entity>
    operator std::shared_ptr<Base>() const { return _item; }
    std::shared_ptr<Entity> item() const { return _item; }
    Entity value() const { return *_item; }

protected:
    ItemBuilder() : _item(std::make_shared<Entity>()) {}
    Self &self() { return static_cast<Self &>(*this); }
    std::shared_ptr<Entity> _item;
};

class StartupBuilder : public ItemBuilder<StartupEntity, StartupBuilder> {
public:
    explicit StartupBuilder(const QString &name) { _item->name = name; }
    StartupBuilder &identity(const QString &text) { return set(&StartupEntity::identity, text); }
    // The command line and the path shown for it.
    StartupBuilder &command(const QString &text)
    {
        _item->command = _item->applicationPathName = text;
        return *this;
    }
    StartupBuilder &type(const QString &text) { return set(&StartupEntity::startupType, text); }
    StartupBuilder &location(const QString &text) { return set(&StartupEntity::location, text); }
    StartupBuilder &publisher(const QString &text) { return set(&StartupEntity::publisher, text); }
};

class ServiceBuilder : public ItemBuilder<ServiceEntity, ServiceBuilder> {
public:
    explicit ServiceBuilder(const QString &name) { _item->name = name; }
    ServiceBuilder &caption(const QString &text) { return set(&ServiceEntity::caption, text); }
    ServiceBuilder &displayName(const QString &text) { return set(&ServiceEntity::displayName, text); }
    ServiceBuilder &startMode(const QString &text) { return set(&ServiceEntity::startMode, text); }
    // The service's state ("Running", "Stopped"); state() is the item's startup state.
    ServiceBuilder &runState(const QString &text) { return set(&ServiceEntity::state, text); }
    ServiceBuilder &pathName(const QString &text) { return set(&ServiceEntity::pathName, text); }
    // A template Windows makes a service of per signed-in user, as the CIM listing shows it.
    ServiceBuilder &perUserTemplate()
    {
        return set(&ServiceEntity::serviceType, PooledText(QStringLiteral("Unknown")));
    }
};

class TaskBuilder : public ItemBuilder<ScheduledTaskEntity, TaskBuilder> {
public:
    TaskBuilder() = default;
    explicit TaskBuilder(const QString &uri) { _item->setUri(uri); }
    TaskBuilder &command(const QString &text) { return set(&ScheduledTaskEntity::command, text); }
    TaskBuilder &arguments(const QString &text) { return set(&ScheduledTaskEntity::commandArguments, text); }
    TaskBuilder &fullPath(const QString &text) { return set(&ScheduledTaskEntity::fullPath, text); }
};

class VariableBuilder : public ItemBuilder<EnvironmentVariableEntity, VariableBuilder> {
public:
    explicit VariableBuilder(const QString &name) { _item->name = name; }
    VariableBuilder &scope(const QString &text) { return set(&EnvironmentVariableEntity::userMachineType, text); }
    // The value alone; variable() below also shows it as the item's path, as a collection does.
    VariableBuilder &value(const QString &text) { return set(&EnvironmentVariableEntity::value, text); }
};

inline StartupBuilder startup(const QString &name)
{
    return StartupBuilder(name);
}

// A task as a catalogue record gives it, without a file.
inline std::shared_ptr<ScheduledTaskEntity> catalogueTask(const QString &uri,
                                                          const QString &command = QStringLiteral("C:\\Tools\\t.exe"),
                                                          const QString &description = {})
{
    return TaskBuilder(uri).command(command).set(&ScheduledTaskEntity::description, description);
}

// A task with no field set, for a test that sets each one itself (task() sets the path and the
// names that follow from it).
inline TaskBuilder bareTask()
{
    return TaskBuilder();
}

// A startup program named by its identity, as a store test keys its entries.
inline StartupBuilder startupByIdentity(const QString &identity)
{
    StartupBuilder entry(identity);
    entry.identity(identity);
    return entry;
}

// A Run value of the current user's as the collector names it: identity "Registry|HKCU|<name>".
inline StartupBuilder userRunEntry(const QString &name, const QString &command)
{
    StartupBuilder entry(name);
    entry.identity(QStringLiteral("Registry|HKCU|") + name).command(command);
    return entry;
}

inline ServiceBuilder service(const QString &name)
{
    return ServiceBuilder(name);
}

inline TaskBuilder task(const QString &uri)
{
    return TaskBuilder(uri);
}

// A variable as a collection makes it.
inline std::shared_ptr<EnvironmentVariableEntity> variable(const QString &scope, const QString &name,
                                                           const QString &value)
{
    return std::make_shared<EnvironmentVariableEntity>(scope, name, value);
}

// A variable with no field set but its name, for a test that sets each one itself.
inline VariableBuilder bareVariable(const QString &name)
{
    return VariableBuilder(name);
}

} // namespace items
