#include "views/pages/list_page.h"

#include "models/exceptions/app_exception.h"
#include "models/os/desktop_actions.h"

QString list_page::errorText(const std::exception_ptr &error)
{
    if (!error)
        return QStringLiteral("Exception");
    try {
        std::rethrow_exception(error);
    } catch (const AppException &app) {
        return app.toString();
    } catch (const os::DesktopActionError &refused) {
        return QStringLiteral("Exception: ") + refused.message();
    } catch (const std::exception &other) {
        return QString::fromUtf8(other.what());
    } catch (...) {
        return QStringLiteral("Exception");
    }
}
