// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dialogs.h"

#include "TApplication.h"

// Passes the text to the application object, which must exist by then.
void ShowMessage(const String& text)
{
    Application->MessageBox(text, QMessageBox::NoIcon);
}
