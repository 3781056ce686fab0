#include "Dialogs.h"

#include "TApplication.h"

void ShowMessage(const String& text)
{
    Application->MessageBox(text, QMessageBox::NoIcon);
}
