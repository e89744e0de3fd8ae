#include "test_helpers.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <memory>

#include "platform/threads.h"
#include "support/scripted_server.h"

QString UnreachableBaseUrl()
{
    auto server = std::make_unique<TScriptedServer>();
    const QString url = server->BaseUrl();
    server.reset();
    return url;
}

bool ProcessEventsUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        plat::ProcessMessages();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}
