// GROVIQ: the growers' desktop client of the Mirvel flower-bulb auction.
#include "data/dmkvzclient.h"
#include "kit/localtime.h"
#include "platform/singleinstance.h"
#include "platform/startup.h"
#include "shell/frmmain.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    kit::readLocalTimeZoneOnce();
    // One copy per desktop login; a second one ends without a window or a message.
    SingleInstance guard(QStringLiteral("Groviq"));
    if (!guard.tryLock())
        return 0;
    Startup::setInstanceGuard(&guard);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("groviq"));
    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();
    Startup::setArguments(arguments);

    TdmKVZClient dataModule;
    TfrmMain mainWindow(dataModule);
    if (!mainWindow.FormCreate(arguments))
        return 0;
    mainWindow.showMaximized();
    QApplication::exec();
    return 0;
}
