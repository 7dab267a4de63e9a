// Inputs of the coroutine trap check: each line marked "trap: <kind>" must be flagged, every other
// line must pass. Not compiled.

QCoro::Task<> StartupStore::load()
{
    co_await loadItems(QStringLiteral("Failed to load startup store")); // trap: temporary
    co_await prompter->showMessage(title, "plain literal"); // trap: temporary
    co_await loadTasks(Options{}); // trap: temporary
    co_await runAll({first, second}); // trap: temporary
    co_await Awaiter{timer}; // trap: temporary
    co_await task([](std::optional<double>) {}); // trap: temporary
    co_await control(QPointer<Page>(page)); // trap: temporary
    const bool on = co_await setEnabled(*item, item->state() == QLatin1String("Enabled")); // trap: temporary
    co_await prompter->showMessage(title,
                                   QStringLiteral("The installer couldn't be downloaded.")); // trap: temporary
}

QCoro::Task<> StartupStore::loadSafely()
{
    const QString failure = QStringLiteral("Failed to load startup store");
    co_await loadItems(failure);
    const Options options{};
    co_await loadTasks(options);
    const auto report = [](std::optional<double>) {};
    co_await task(report);
    const QPointer<Page> guard(page);
    co_await control(guard);
    const bool enable = item->state() == QLatin1String("Enabled");
    co_await setEnabled(*item, enable);
    co_await qCoro(process.get()).waitForFinished(limit);
    co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    const QString text = co_await read(path) + QStringLiteral(" (done)");
    log(co_await read(path), QStringLiteral("read"));
}
