// Inputs of the coroutine trap check: each line marked "trap: <kind>" must be flagged, every other
// line must pass. Not compiled.

QCoro::Task<nlohmann::ordered_json> FeedbackController::buildPayload(FeedbackInput input, FeedbackContext context)
{
    FeedbackFacts facts = _setup.facts ? co_await _setup.facts() : FeedbackFacts(); // trap: operand
    const auto now = _setup.clock ? _setup.clock() : std::chrono::system_clock::now();
    co_return toJson(facts, now);
}

QCoro::Task<nlohmann::ordered_json> FeedbackController::buildPayloadSafely(FeedbackInput input)
{
    FeedbackFacts facts;
    // The await stands in a statement of its own, so facts keeps its default value when no
    // callback is set.
    if (_setup.facts)
        facts = co_await _setup.facts();
    const auto now = _setup.clock ? _setup.clock() : std::chrono::system_clock::now();
    co_return toJson(facts, now);
}

QCoro::Task<bool> removeTask(QString path)
{
    if (started && co_await taskExists(path)) // trap: operand
        co_return false;
    const bool gone = ok || co_await taskExists(path); // trap: operand
    const bool other = (co_await taskExists(path)) ? first : second; // trap: operand
    // The && here declares a reference and joins no operands, so the await passes.
    auto &&result = co_await taskExists(path);
    const int exit = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    // The conditional picks an argument and holds no co_await itself, which is allowed.
    const bool stays = co_await taskExists(path, flag ? first : second);
    if (started) {
        const bool again = co_await taskExists(path);
        if (!again)
            co_return true;
    }
    co_return exit == 0 && stays;
}

QCoro::Task<> watch(Source &&source)
{
    // Both && and ?: appear, but this lambda awaits nothing.
    auto check = [](const Item &item) { return item.a && item.b ? 1 : 2; };
    // Item && is a parameter type; a check that looks only for the characters would flag it
    // wrongly.
    const auto take = [&check](Item &&item) { return check(item); };
    co_await source.next(take);
    co_await source.flush();
    // The conditional is finished in a plain declaration before the await that uses the list.
    QStringList lines{quiet ? QString() : QStringLiteral("x")};
    co_await source.write(std::move(lines));
}
