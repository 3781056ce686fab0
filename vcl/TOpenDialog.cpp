// SPDX-License-Identifier: GPL-3.0-or-later
#include "TOpenDialog.h"

#include <algorithm>
#include <climits>
#include <string_view>
#include <vector>

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QFileDialog>
#include <QDateTime>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLayout>
#include <QLineEdit>
#include <QLocale>
#include <QMimeDatabase>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QTreeView>

#include "CentreOver.h"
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

// Qt's file model gives its header a new image at every paint; each becomes a new icon and
// a new pixmap cache entry, so a long session's memory would grow with every dialog shown.
// The header shows no image anyway.
class TPlainHeaderModel : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (role == Qt::DecorationRole)
            return {};
        return QIdentityProxyModel::headerData(section, orientation, role);
    }
};

// Whether widget is owner or one of its children at any depth, windows included.
bool OwnedBy(const QObject* widget, const QObject* owner)
{
    for (; widget; widget = widget->parent())
        if (widget == owner)
            return true;
    return false;
}

// Qt sizes the detail view's columns for short English texts ("mp3Folder", "10/29/81 02:02PM"),
// so a local date or "MP3 audio" was cut. Size, type and date take the width of what they show
// and the name the rest; the dialog opens wide enough for them beside a name of 40 characters,
// the local formats' widest size and date, and its filter's file types.
void FitColumns(QFileDialog& dialog, const std::vector<TFilterEntry>& entries)
{
    auto* view = dialog.findChild<QTreeView*>("treeView");
    if (!view)
        return;
    QHeaderView* header = view->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < header->count(); ++column)
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);

    const QFontMetrics metrics(view->font());
    const QLocale locale = QLocale::system();
    const auto widest = [&metrics](const QStringList& texts) {
        int width = 0;
        for (const QString& text : texts)
            width = std::max(width, metrics.horizontalAdvance(text));
        return width;
    };
    QStringList sizes, types{QFileDialog::tr("Folder")}, dates;
    for (qint64 bytes = 999; bytes < (qint64(1) << 50); bytes = bytes * 1024 + 1023)
        sizes += locale.formattedDataSize(bytes);
    for (const TFilterEntry& entry : entries)
        for (const String& pattern : entry.Patterns)
            for (const QMimeType& type : QMimeDatabase().mimeTypesForFileName(ToQString(pattern).replace('*', 'x')))
                types += type.comment();
    for (int month = 1; month <= 12; ++month)
        dates += locale.toString(QDateTime(QDate(2000, month, 28), QTime(20, 58, 58)), QLocale::ShortFormat);
    // Each cell's text has a focus frame's margin and one pixel on either side.
    const int margin = 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1);
    int columns = metrics.averageCharWidth() * 40 + view->iconSize().width() + margin;
    for (const QStringList& texts : {sizes, types, dates})
        columns += widest(texts) + margin;
    dialog.ensurePolished();
    dialog.resize(dialog.sizeHint());
    dialog.layout()->activate();
    const int chrome = dialog.width() - view->viewport()->width();
    const QRect room = dialog.screen() ? dialog.screen()->availableGeometry() : QRect();
    dialog.resize(std::min(std::max(dialog.width(), chrome + columns), room.isValid() ? room.width() : INT_MAX),
                  dialog.height());
}

// A hidden dialog's file model would go on watching the folders it listed, and read each
// changed folder again, file types and icons included: steady work in a busy folder.
void StopWatching(QFileDialog& dialog)
{
    if (auto* model = dialog.findChild<QFileSystemModel*>())
        model->setOption(QFileSystemModel::DontWatchForChanges, true);
}

// What the model holds of its root folder is what it saw before it stopped watching. Moving
// its root away marks that folder to be listed afresh, and watched, once it is the root again;
// the move is unannounced, so the dialog's history does not take it for a visit.
void WatchAfresh(QFileDialog& dialog)
{
    auto* model = dialog.findChild<QFileSystemModel*>();
    if (!model)
        return;
    model->setOption(QFileSystemModel::DontWatchForChanges, false);
    const bool blocked = model->blockSignals(true);
    model->setRootPath(QString());
    model->blockSignals(blocked);
}

} // namespace

// Found by type, not by Qt's private object name: the dialog's line edits, less the lists'
// in-place editors (renaming, a new folder), are the name box alone.
QLineEdit* FileNameBox(const QFileDialog& dialog)
{
    QLineEdit* found = nullptr;
    for (QLineEdit* edit : dialog.findChildren<QLineEdit*>()) {
        bool inList = false;
        for (const QObject* up = edit->parent(); up != &dialog && !inList; up = up->parent())
            inList = qobject_cast<const QAbstractItemView*>(up) != nullptr;
        if (inList)
            continue;
        if (found)
            return nullptr;
        found = edit;
    }
    return found;
}

TOpenDialog::TOpenDialog(QObject* parent) : QObject(parent) {}

TOpenDialog::~TOpenDialog()
{
    delete FDialog;
}

// The window a run belongs to: the active one. Just after a run a dialog, hidden now, may
// still count as the active window, and a compositor may give the keyboard to no window at all:
// then the form that owns this component. A dialog without an owner is neither centred over the
// window nor kept above it.
QWidget* TOpenDialog::Owner() const
{
    if (QWidget* active = QApplication::activeWindow(); active && active->isVisible())
        return active;
    auto* form = qobject_cast<QWidget*>(parent());
    return form && form->isVisible() ? form->window() : nullptr;
}

// One Qt dialog for the component's life, set up again for each run: a new one each time
// would render and cache its icons anew. A changed Filter needs a new one, since Qt keeps
// the filters it was given.
QFileDialog& TOpenDialog::Dialog()
{
    QWidget* owner = Owner();
    if (FDialog && FDialogFilter != FFilter)
        delete FDialog;
    if (!FDialog) {
        FDialog = new QFileDialog(owner);
        FDialog->setOption(QFileDialog::DontUseNativeDialog);
        FDialog->setOption(QFileDialog::HideNameFilterDetails);
        FDialog->setProxyModel(new TPlainHeaderModel(FDialog));
        FDialog->setWindowModality(Qt::ApplicationModal);
        FDialog->setSizeGripEnabled(true);
        FDialog->setFileMode(QFileDialog::AnyFile);
        FDialog->setAcceptMode(QFileDialog::AcceptOpen);
        FDialogFilter = FFilter;
        ApplyFilter(*FDialog);
        FitColumns(*FDialog, ParseFilter(FFilter));
    } else if (owner && FDialog->parentWidget() != owner && !OwnedBy(owner, FDialog)) {
        FDialog->setParent(owner, FDialog->windowFlags());
    }
    return *FDialog;
}

void TOpenDialog::ApplyFilter(QFileDialog& dialog) const
{
    QStringList nameFilters;
    for (const TFilterEntry& entry : ParseFilter(FFilter))
        nameFilters += QtNameFilter(entry);
    if (!nameFilters.isEmpty())  // none: every file is listed
        dialog.setNameFilters(nameFilters);
}

void TOpenDialog::ApplyFilterIndex(QFileDialog& dialog) const
{
    const QStringList nameFilters = dialog.nameFilters();
    if (FFilter.empty() || nameFilters.isEmpty())
        return;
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
        if (QLineEdit* nameBox = FileNameBox(dialog))
            nameBox->clear();  // what was typed in an earlier run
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
    const QPointer<QFileDialog> dialog = &Dialog();
    dialog->setWindowTitle(FTitle.empty() ? QFileDialog::tr("Open") : ToQString(FTitle));
    ApplyFilterIndex(*dialog);
    WatchAfresh(*dialog);
    ApplyStartName(*dialog);
    if (const QWidget* owner = dialog->parentWidget())
        CentreOver(*dialog, *owner->window());

    const bool confirmed = dialog->exec() == QDialog::Accepted;
    if (!dialog)
        return false;
    // The dialog is only hidden until the next run, but the name box's completion list is a
    // window of its own, and one still filling in would show after the dialog has gone.
    if (QLineEdit* nameBox = FileNameBox(*dialog)) {
        if (QCompleter* completer = nameBox->completer()) {
            completer->setCompletionPrefix(QString());
            completer->popup()->hide();
        }
    }
    const QStringList chosen = dialog->selectedFiles();
    StopWatching(*dialog);
    if (!self || !confirmed || chosen.isEmpty())
        return false;
    FFileName = QDir::cleanPath(QFileInfo(chosen.first()).absoluteFilePath()).toStdString();
    return true;
}
