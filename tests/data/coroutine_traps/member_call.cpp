// Inputs of the coroutine trap check: each line marked "trap: <kind>" must be flagged, every other
// line must pass. Not compiled.

QCoro::Task<QString> Page::control(Controller *controller, Operation operation, ServicePtr service)
{
    const QString result = co_await (controller->*operation)(service); // trap: member-call
    co_return result;
}

QCoro::Task<> Page::save(Preferences &preferences, Setter setter, bool on)
{
    (preferences.*setter)(on); // trap: member-call
    co_await preferences.flush();
}

QCoro::Task<> Page::invoke(Controller *controller, Operation operation)
{
    co_await std::invoke(operation, controller); // trap: member-call
}

// The safe form: the call through the pointer sits in a plain function that returns the task.
QCoro::Task<QString> callOperation(Controller *controller, Operation operation, ServicePtr service)
{
    return (controller->*operation)(std::move(service));
}

QCoro::Task<QString> Page::controlSafely(Controller *controller, Operation operation, ServicePtr service)
{
    const QString result = co_await callOperation(controller, operation, service);
    const auto call = [controller, operation](ServicePtr target) { return (controller->*operation)(target); };
    co_return result;
}

bool Record::equal(const Task &a, const Task &b)
{
    return (a.*text).compare(b.*text) == 0;
}
