// Inputs of the coroutine trap check: each line marked "trap: <kind>" must be flagged, every other
// line must pass. Not compiled.

void Page::showProperties(const ServicePtr &service)
{
    QPointer<Page> page(this);
    Callbacks callbacks;
    // The dialog owns the callbacks and can close while the change runs.
    callbacks.onChange = [page, service](const QString &type) -> QCoro::Task<Answer> { // trap: capture
        co_await service->change(type);
        if (page)
            page->rebuild();
        co_return std::nullopt;
    };
    channel.setHandler([&calls](Message message) -> QCoro::Task<QString> { // trap: capture
        co_await QCoro::sleepFor(5ms);
        co_return calls.take(message);
    });
    [this]() -> QCoro::Task<> { // trap: capture
        co_await reload();
        rebuild();
    }();
}

QCoro::Task<> Page::setUp()
{
    co_return;
}

void Page::showPropertiesSafely(const ServicePtr &service)
{
    QPointer<Page> page(this);
    Callbacks callbacks;
    // The closure only hands copies to a capture-free coroutine, whose frame keeps them.
    callbacks.onChange = [page, service](const QString &type) -> QCoro::Task<Answer> {
        return [](QPointer<Page> page, ServicePtr service, QString type) -> QCoro::Task<Answer> {
            co_await service->change(type);
            if (page)
                page->rebuild();
            co_return std::nullopt;
        }(page, service, type);
    };
    // Never suspends: a QCoro task runs to its end before the closure can go.
    callbacks.opener = [page](QString address) -> QCoro::Task<> {
        if (page)
            page->open(address);
        co_return;
    };
    // A local closure lives to the end of the scope that awaits it.
    auto run = [&](Command command) -> QCoro::Task<QStringList> { co_return co_await execute(command); };
    const Runner runner = [&](Command command) -> QCoro::Task<QStringList> { co_return co_await execute(command); };
    awaitTask(run(command));
    awaitTask(runner(command));
    const auto plain = [this] { rebuild(); };
}
