#include "app/applicationsetup.h"
#include "app/form1.h"
#include "app/singleinstance.h"

#include <QApplication>

#include <cstdio>

namespace
{
bool hasDisplay()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    return qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || qEnvironmentVariableIsSet("DISPLAY")
           || qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
#else
    return true;
#endif
}
} // namespace

int main(int argc, char *argv[])
{
    if (!hasDisplay()) {
        std::fputs("Morvello is a desktop program and needs a graphical display: no display was found "
                   "(DISPLAY is not set).\n",
                   stderr);
        return 2;
    }
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    setUpApplication();

    SingleInstance instance;
    if (!instance.claim())
        return 0;

    TForm1 form;
    QObject::connect(&instance, &SingleInstance::raiseRequested, &form, [&form]() { form.S1Click(); });
    QObject::connect(&form, &TForm1::closed, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    form.show();
    return app.exec();
}
