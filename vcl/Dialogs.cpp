#include "Dialogs.h"

#include <QMessageBox>

#include "TApplication.h"

void ShowMessage(const String& text)
{
    QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(Application ? Application->Title() : String()),
                    QString::fromStdString(text), QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    box.setEscapeButton(QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
}
