#include "TOpenDialog.h"

#include <string_view>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>

#include "FileFilter.h"

namespace {

QString ToQString(const String& text)
{
    return QString::fromStdString(text);
}

// Qt reads the patterns back out of "text (p1 p2)" with a pattern that allows only these
// characters besides letters and digits, and splits them at spaces. Anything else becomes
// "?", which matches any one character: the list may show a few more files, never fewer.
bool QtCarries(char32_t c)
{
    static constexpr std::u32string_view Carried = U"_.,*?+#-[]@{}/!<>$%&=^~:|";
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
        || Carried.find(c) != std::u32string_view::npos;
}

QString QtPattern(const String& pattern)
{
    QString result;
    for (const char32_t c : ToQString(pattern).toUcs4())
        result += QtCarries(c) ? QString::fromUcs4(&c, 1) : QStringLiteral("?");
    return result;
}

// The dialog hides the "(patterns)" part, so the list shows the entry's text alone.
// Qt matches these patterns case-insensitively.
QString QtNameFilter(const TFilterEntry& entry)
{
    QString text = ToQString(entry.Text);
    for (QChar& c : text)
        if (c < QChar(' '))
            c = QChar(' ');  // a line break would hide the text
    QStringList patterns;
    for (const String& pattern : entry.Patterns)
        patterns += QtPattern(pattern);
    return text + QStringLiteral(" (") + patterns.join(QChar(' ')) + QChar(')');
}

// A folder that was removed since still leaves the dialog somewhere that exists.
QString NearestExistingFolder(QString path)
{
    while (!QFileInfo(path).isDir() && !QDir(path).isRoot())
        path = QFileInfo(path).absolutePath();
    return path;
}

} // namespace

TOpenDialog::TOpenDialog(QObject* parent) : QObject(parent) {}

void TOpenDialog::ApplyFilter(QFileDialog& dialog) const
{
    QStringList nameFilters;
    for (const TFilterEntry& entry : ParseFilter(FFilter))
        nameFilters += QtNameFilter(entry);
    if (nameFilters.isEmpty())
        return;  // no filter: every file is listed
    dialog.setNameFilters(nameFilters);
    const bool inRange = FFilterIndex >= 1 && FFilterIndex <= nameFilters.size();
    dialog.selectNameFilter(nameFilters.at(inRange ? FFilterIndex - 1 : 0));
}

// A FileName with a folder opens in that folder (the name box holds the rest of the path);
// otherwise the dialog opens in InitialDir, or the current folder when that is empty.
void TOpenDialog::ApplyStartName(QFileDialog& dialog) const
{
    const QDir base(FInitialDir.empty() ? QDir::currentPath() : QDir(ToQString(FInitialDir)).absolutePath());
    if (FFileName.empty()) {
        dialog.setDirectory(NearestExistingFolder(base.path()));
        return;
    }
    const QString full = QDir::cleanPath(base.absoluteFilePath(ToQString(FFileName)));
    const QString folder = NearestExistingFolder(QFileInfo(full).absolutePath());
    dialog.setDirectory(folder);
    dialog.selectFile(QDir(folder).relativeFilePath(full));
}

bool TOpenDialog::Execute()
{
    // The owner window, and this component with it, may be destroyed while the dialog runs.
    const QPointer<TOpenDialog> self(this);
    const QPointer<QFileDialog> dialog = new QFileDialog(QApplication::activeWindow());
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setOption(QFileDialog::HideNameFilterDetails);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setSizeGripEnabled(true);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setWindowTitle(FTitle.empty() ? QFileDialog::tr("Open") : ToQString(FTitle));
    ApplyFilter(*dialog);
    ApplyStartName(*dialog);

    const bool confirmed = dialog->exec() == QDialog::Accepted;
    if (!dialog)
        return false;
    const QStringList chosen = dialog->selectedFiles();
    delete dialog;
    if (!self || !confirmed || chosen.isEmpty())
        return false;
    FFileName = QDir::cleanPath(QFileInfo(chosen.first()).absoluteFilePath()).toStdString();
    return true;
}
