#include <QMetaObject>

#include "HandleException.h"
#include "QuitSignals.h"
#include "SingleInstance.h"
#include "TApplication.h"
#include "Unit1.h"

int main(int argc, char** argv)
{
    TApplication application(argc, argv);
    QuitOnSignals();
    const String fileName = argc > 1 ? argv[1] : "";
    Application->CreateForm(Form1);
    if (HandedToRunningInstance(*Form1, fileName))
        return 0;
    if (!fileName.empty())
        QMetaObject::invokeMethod(
            Form1, [fileName] { CallGuarded([&] { Form1->OpenChosenFile(fileName); }); }, Qt::QueuedConnection);
    return Application->Run();
}
