#include "QuitSignals.h"
#include "TApplication.h"
#include "Unit1.h"

int main(int argc, char** argv)
{
    TApplication application(argc, argv);
    QuitOnSignals();
    Application->CreateForm(Form1);
    return Application->Run();
}
