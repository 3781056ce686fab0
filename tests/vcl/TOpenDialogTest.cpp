// SPDX-License-Identifier: GPL-3.0-or-later
#include <functional>

#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QWindow>
#include <QtTest>

#include "TOpenDialog.h"

namespace {

// Runs action on the file dialog as soon as Execute has shown it; the action must close it.
void WhenDialogShows(std::function<void(QFileDialog&)> action)
{
    // Must be called before Execute, which does not return until the dialog is closed; the timer
    // fires inside that wait. One call serves one run. The action is copied into the timer's slot,
    // while what it captures by reference lives in the test, which is still waiting in Execute.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, action] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QFileDialog*>(window);
            // A dialog from an earlier run may still exist, hidden, so being visible is what marks
            // the one now running.
            if (dialog && dialog->isVisible()) {
                // Stopped before anything else, because both the wait below and the action process
                // events: a running timer would fire again in there and start the action twice.
                poll->stop();
                poll->deleteLater();
                // As for a user: typing goes to the focused name box, not to a window in the background.
                if (!QTest::qWaitForWindowActive(dialog))
                    qWarning("the file dialog did not become active");
                action(*dialog);
                // The action may have destroyed the dialog and other windows, so the remaining
                // pointers in the list must not be looked at.
                return;
            }
        }
    });
    poll->start(10);
}

QLineEdit& NameBox(QFileDialog& dialog)
{
    // Ends the whole program when there is no box, since callers use the reference unchecked.
    // nameBoxIsFoundByType calls FileNameBox directly and so reports the same trouble as an
    // ordinary failure.
    QLineEdit* box = FileNameBox(dialog);
    if (!box)
        qFatal("Qt's file dialog has no single name box: see nameBoxIsFoundByType");
    return *box;
}

QStringList ListedNames(QFileDialog& dialog)
{
    // Only rows under the root index belong to the folder shown; the model holds other folders as
    // well.
    const QListView& view = *dialog.findChild<QListView*>("listView");
    QStringList names;
    for (int row = 0; row < view.model()->rowCount(view.rootIndex()); ++row)
        names += view.model()->index(row, 0, view.rootIndex()).data().toString();
    // Sorted by character code, capitals first, so expected lists must be written that way:
    // "B.MP3" before "a.mp3".
    names.sort();
    return names;
}

// Presses a key as a user's arrives, through the dialog's window: the name box's completion
// list, while it is up, takes it first. Then Escape if the dialog is still open.
void PressThenClose(QFileDialog& dialog, Qt::Key key)
{
    QTest::keyClick(dialog.windowHandle(), key);
    // Return may leave the dialog open, for instance with an empty name box or when the completion
    // list swallows it. Without the Escape, Execute would then wait forever.
    if (dialog.isVisible())
        QTest::keyClick(&dialog, Qt::Key_Escape);
}

} // namespace

// Drives TOpenDialog through real runs, with WhenDialogShows playing the user. Qt Test calls the
// slots in the order declared, and FTemp lasts for all of them, so files made by one test are
// there for the next. Tests that compare a complete listing therefore have to stay above those
// that add files, such as showsColumnsWholeAndKeepsTheUsersSize and
// hiddenDialogLeavesFolderChangesToNextRun.
class TOpenDialogTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test and again before each data row, so it has to cope with
    // files and folders that already exist.
    void init();
    void nameBoxIsFoundByType();
    void showsSettingsOwnedByActiveWindow();
    void ownedByTheWindowItsRunBelongsTo_data();
    void ownedByTheWindowItsRunBelongsTo();
    void listsMatchingFiles_data();
    void listsMatchingFiles();
    void startsWithFileNameOrInitialDir_data();
    void startsWithFileNameOrInitialDir();
    void returnsTypedName_data();
    void returnsTypedName();
    void survivesOwnerDestroyedWhileOpen_data();
    void survivesOwnerDestroyedWhileOpen();
    void showsColumnsWholeAndKeepsTheUsersSize_data();
    void showsColumnsWholeAndKeepsTheUsersSize();
    void hiddenDialogLeavesFolderChangesToNextRun();
    void oneReturnConfirmsAPathTypedWithTheCompletionListUp_data();
    void oneReturnConfirmsAPathTypedWithTheCompletionListUp();

private:
    // Test rows write "<tmp>" for the temporary folder and "<long>" for a folder in it
    // whose path is over 300 characters.
    QString Expand(QString path) const;

    QTemporaryDir FTemp;
    QString FLong;
};

void TOpenDialogTest::init()
{
    QVERIFY(FTemp.isValid());
    FLong = FTemp.path() + "/sub";
    // Each step adds a slash and 60 letters, keeping single names well below the usual limit of
    // 255 bytes while the path grows. From a start of 18 characters it goes 79, 140, 201, 262, 323
    // and stops. The first level is "sub", which is why that folder turns up in the listings.
    while (FLong.size() <= 300)
        FLong += QChar('/') + QString(60, QChar('x'));
    QVERIFY(QDir().mkpath(FLong));
    // The names cover a capital extension, a blank and a non-ASCII letter. Opening for writing
    // empties a file that exists and brings back one that a test removed.
    for (const char* name : {"a.mp3", "B.MP3", "c.txt", "d.mp2", "g h.mp3", "f.m\xC3\xBCsik"}) {
        QFile file(FTemp.path() + '/' + QString::fromUtf8(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
}

QString TOpenDialogTest::Expand(QString path) const
{
    // Works on its own copy. Text without a marker comes back unchanged, so an empty cell in a
    // test row stays empty.
    return path.replace("<long>", FLong).replace("<tmp>", FTemp.path());
}

// No Qt release promises the name box's object name, so FileNameBox finds it by type. Should a
// Qt version lay its dialog out otherwise, this fails before the dialogs quietly stop working.
void TOpenDialogTest::nameBoxIsFoundByType()
{
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // AnyFile lets a name be confirmed that does not exist, as "typed.mp3" below does not.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDirectory(FTemp.path());
    QLineEdit* box = FileNameBox(dialog);
    QVERIFY2(box, "Qt's file dialog no longer has exactly one line edit beside its lists");
    dialog.selectFile("a.mp3");
    QCOMPARE(box->text(), QString("a.mp3"));  // the box Qt fills

    // The box Qt reads the chosen name from.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    box->clear();
    QTest::keyClicks(box, "typed.mp3");
    QTest::keyClick(box, Qt::Key_Return);
    // The dialog was shown rather than executed, so the outcome is read from it afterwards. The
    // bare name has to come back completed with the folder set above.
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.selectedFiles(), QStringList{FTemp.path() + "/typed.mp3"});

    // A rename in the list is a line edit too, and must not be taken for the name box.
    dialog.show();
    // Accepting hid the dialog, and an item can only be renamed in a view that is shown.
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    auto* list = dialog.findChild<QListView*>("listView");
    QVERIFY(list);
    QModelIndex entry;
    // The folder is read in the background, so the search is repeated until the entry turns up.
    // With no match, value(0) gives an invalid index and the macro tries again.
    QTRY_VERIFY((entry = list->model()->match(list->model()->index(0, 0, list->rootIndex()), Qt::DisplayRole,
                                              "c.txt").value(0)).isValid());
    list->edit(entry);
    // Makes sure the second line edit really exists; otherwise the comparison after it would prove
    // nothing.
    QVERIFY(list->findChild<QLineEdit*>());
    QCOMPARE(FileNameBox(dialog), box);
}

void TOpenDialogTest::showsSettingsOwnedByActiveWindow()
{
    QWidget owner;
    owner.show();
    owner.activateWindow();
    // The component below has no owner, so the active window is what its dialog should attach to.
    // This one must be active before Execute runs.
    QVERIFY(QTest::qWaitForWindowActive(&owner));

    TOpenDialog open;
    // Set by property name, as code that knows the component only as a QObject would. Were the
    // name not declared, Qt would merely store a dynamic property and the dialog would not show
    // the value.
    open.setProperty("Title", QVariant::fromValue(String("Open Bookmark")));
    open.setProperty("Filter", QVariant::fromValue(String("Book Mark|*.bmk")));
    QString title, shownFilter;
    QWidget* parent = nullptr;
    Qt::WindowModality modality = Qt::NonModal;
    // Every variable starts with a value other than the expected one, so an action that never ran
    // cannot pass.
    bool native = true, sizeGrip = false;
    QFileDialog::FileMode mode = QFileDialog::Directory;
    QFileDialog::AcceptMode acceptMode = QFileDialog::AcceptSave;
    // The action only copies values, and the checks follow after Execute. A check failing in here
    // would return before the Escape and leave the dialog open with Execute waiting.
    WhenDialogShows([&](QFileDialog& dialog) {
        title = dialog.windowTitle();
        shownFilter = dialog.findChild<QComboBox*>("fileTypeCombo")->currentText();
        parent = dialog.parentWidget();
        modality = dialog.windowModality();
        native = !dialog.testOption(QFileDialog::DontUseNativeDialog);
        sizeGrip = dialog.isSizeGripEnabled();
        mode = dialog.fileMode();
        acceptMode = dialog.acceptMode();
        QTest::keyClick(&dialog, Qt::Key_Escape);
    });
    QVERIFY(!open.Execute());
    QCOMPARE(title, "Open Bookmark");
    QCOMPARE(shownFilter, "Book Mark");
    QCOMPARE(parent, &owner);
    QCOMPARE(modality, Qt::ApplicationModal);
    QVERIFY(!native);
    QVERIFY(sizeGrip);
    QCOMPARE(mode, QFileDialog::AnyFile);
    QCOMPARE(acceptMode, QFileDialog::AcceptOpen);
}

void TOpenDialogTest::ownedByTheWindowItsRunBelongsTo_data()
{
    // Just before the run another component's dialog was hidden, which may still count as the
    // active window; or the window that had the keyboard went, and no window has it now.
    QTest::addColumn<bool>("afterAnotherRun");
    QTest::newRow("just after another dialog's run") << true;
    QTest::newRow("no window active") << false;
}

// The dialog belongs to the window of the form that owns the component: it opens centred over
// the window and stays above it. Under Wayland, where the compositor places it, that it is the
// window's child is all the compositor is told.
void TOpenDialogTest::ownedByTheWindowItsRunBelongsTo()
{
    QFETCH(bool, afterAnotherRun);

    QWidget form;
    form.show();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // Both components are owned by the form, which must win over whichever window is or was
    // active.
    TOpenDialog other(&form), open(&form);
    if (afterAnotherRun) {
        // Leaves the other component's dialog hidden just before the run under test.
        WhenDialogShows([](QFileDialog& dialog) { QTest::keyClick(&dialog, Qt::Key_Escape); });
        QVERIFY(!other.Execute());
    } else {
        auto* elsewhere = new QWidget;
        elsewhere->show();
        // The extra window takes the activation away from the form and is then destroyed while it
        // holds it. The comparison below confirms the state this row is about, as a window system
        // might have activated the form again.
        QVERIFY(QTest::qWaitForWindowActive(elsewhere));
        delete elsewhere;
        QCOMPARE(QApplication::activeWindow(), nullptr);
    }
    QWidget* parent = nullptr;
    QWindow* transientParent = nullptr;
    WhenDialogShows([&](QFileDialog& dialog) {
        parent = dialog.parentWidget();
        // Read while the dialog is up, when its native window is sure to exist.
        transientParent = dialog.windowHandle()->transientParent();
        QTest::keyClick(&dialog, Qt::Key_Escape);
    });
    QVERIFY(!open.Execute());
    QCOMPARE(parent, &form);
    QCOMPARE(transientParent, form.windowHandle());
}

void TOpenDialogTest::listsMatchingFiles_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<int>("filterIndex");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QStringList>("listed");

    // "sub" is in every expected list because name patterns filter files, not folders.
    const QStringList mp3 = {"B.MP3", "a.mp3", "g h.mp3", "sub"};
    QTest::newRow("pattern alone, any case") << "*.mp3" << 1 << "*.mp3" << mp3;
    // One row for two rules: capitals in the pattern also match small letters, and the blank after
    // ";" is not part of the second pattern.
    QTest::newRow("two patterns") << "Audio|*.MP3; *.mp2" << 1 << "Audio"
                                  << QStringList{"B.MP3", "a.mp3", "d.mp2", "g h.mp3", "sub"};
    // The index counts from 1, so 2 picks Audio.
    QTest::newRow("second entry") << "Text|*.txt|Audio|*.mp3" << 2 << "Audio" << mp3;
    // With two entries, 7 picks nothing, and the first entry is used instead.
    QTest::newRow("index out of range") << "Text|*.txt|Audio|*.mp3" << 7 << "Text" << QStringList{"c.txt", "sub"};
    // Qt's own filter strings separate patterns by blanks. Passed on in that form this would
    // become "g" and "h.mp3" and list no file at all.
    QTest::newRow("blank in pattern") << "Spaced|g h.mp3" << 1 << "Spaced" << QStringList{"g h.mp3", "sub"};
    QTest::newRow("non-ASCII pattern") << "M\u00FCsik|*.m\u00FCsik" << 1 << "M\u00FCsik"
                                       << QStringList{"f.m\u00FCsik", "sub"};
    // A lone "|" parses to no entries, and the dialog then shows everything under a name of its
    // own.
    QTest::newRow("no filter")
        << "|" << 1 << "All Files" << QStringList{"B.MP3", "a.mp3", "c.txt", "d.mp2", "f.m\u00FCsik", "g h.mp3", "sub"};
}

void TOpenDialogTest::listsMatchingFiles()
{
    QFETCH(QString, filter);
    QFETCH(int, filterIndex);
    QFETCH(QString, shown);
    QFETCH(QStringList, listed);

    TOpenDialog open;
    open.SetFilter(filter.toStdString());
    open.SetFilterIndex(filterIndex);
    open.SetInitialDir(FTemp.path().toStdString());
    QString shownFilter;
    QStringList names;
    WhenDialogShows([&](QFileDialog& dialog) {
        shownFilter = dialog.findChild<QComboBox*>("fileTypeCombo")->currentText();
        // The folder is read in the background.
        static_cast<void>(QTest::qWaitFor([&] { return ListedNames(dialog) == listed; }, 5000));
        // Read again whether or not the wait succeeded, so a wrong listing shows up in the
        // comparison below with its actual names.
        names = ListedNames(dialog);
        QTest::keyClick(&dialog, Qt::Key_Escape);
    });
    QVERIFY(!open.Execute());
    QCOMPARE(shownFilter, shown);
    QCOMPARE(names, listed);
}

void TOpenDialogTest::startsWithFileNameOrInitialDir_data()
{
    QTest::addColumn<QString>("initialDir");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("nameBox");
    QTest::addColumn<QString>("confirmedAs");  // empty: Return confirms nothing

    // Both are given and differ: the folder in the file name decides, not InitialDir.
    QTest::newRow("full path wins over InitialDir")
        << "<tmp>/sub" << "<tmp>/a.mp3" << "<tmp>" << "a.mp3" << "<tmp>/a.mp3";
    QTest::newRow("InitialDir alone") << "<tmp>/sub" << "" << "<tmp>/sub" << "" << "";
    QTest::newRow("bare name in InitialDir")
        << "<tmp>/sub" << "x.mp3" << "<tmp>/sub" << "x.mp3" << "<tmp>/sub/x.mp3";
    // The dialog opens in the nearest folder that still exists, and the rest stays in the name
    // box. Here "gone" is missing, so the folder is <tmp> and the box holds "gone/deeper/x.mp3";
    // together they give the old path again.
    QTest::newRow("removed folders stay in the name box")
        << "" << "<tmp>/gone/deeper/x.mp3" << "<tmp>" << "gone/deeper/x.mp3" << "<tmp>/gone/deeper/x.mp3";
    // The nearest existing folder is sought along the file's own path, here up to the root, even
    // though InitialDir exists.
    QTest::newRow("removed folders outside InitialDir")
        << "<tmp>" << "/tunorra-no-such-folder/x.mp3" << "/" << "tunorra-no-such-folder/x.mp3"
        << "/tunorra-no-such-folder/x.mp3";
    // A missing InitialDir falls back to its nearest existing parent too. The name box stays
    // empty, so Return has nothing to confirm.
    QTest::newRow("removed InitialDir") << "<tmp>/gone" << "" << "<tmp>" << "" << "";
    QTest::newRow("path over 300 characters")
        << "" << "<long>/song.mp3" << "<long>" << "song.mp3" << "<long>/song.mp3";
}

// Return with the name box as Execute filled it confirms the previous name again. Each run
// starts so, whatever the run before it left in the dialog.
void TOpenDialogTest::startsWithFileNameOrInitialDir()
{
    QFETCH(QString, initialDir);
    QFETCH(QString, fileName);
    QFETCH(QString, folder);
    QFETCH(QString, nameBox);
    QFETCH(QString, confirmedAs);

    TOpenDialog open;
    open.SetInitialDir(Expand(initialDir).toStdString());
    open.SetFileName(Expand(fileName).toStdString());
    // The first run is there to leave traces: another folder and a foreign name in the box. Being
    // cancelled, it must not change FileName either.
    WhenDialogShows([&](QFileDialog& dialog) {
        dialog.setDirectory(FLong);
        NameBox(dialog).setText("left over.mp3");
        QTest::keyClick(&dialog, Qt::Key_Escape);
    });
    QVERIFY(!open.Execute());
    QString shownFolder, shownName;
    WhenDialogShows([&](QFileDialog& dialog) {
        shownFolder = dialog.directory().absolutePath();
        shownName = NameBox(dialog).text();
        // In rows with an empty name box, Return leaves the dialog open and the Escape that
        // follows ends the run.
        PressThenClose(dialog, Qt::Key_Return);
    });
    const bool confirmed = open.Execute();
    QCOMPARE(shownFolder, Expand(folder));
    QCOMPARE(shownName, nameBox);
    QCOMPARE(confirmed, !confirmedAs.isEmpty());
    // An unconfirmed run keeps the name set before; a confirmed one must give the complete path,
    // also where only a bare name was set.
    QCOMPARE(QString::fromStdString(open.FileName()), Expand(confirmed ? confirmedAs : fileName));
}

void TOpenDialogTest::returnsTypedName_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<bool>("confirmed");
    QTest::addColumn<QString>("fileName");

    QTest::newRow("existing file") << "B.MP3" << Qt::Key_Return << true << "<tmp>/B.MP3";
    QTest::newRow("missing file") << "new.mp3" << Qt::Key_Return << true << "<tmp>/new.mp3";
    // A relative path is taken from the folder shown, not from the program's working directory.
    QTest::newRow("into a subfolder") << "sub/new.mp3" << Qt::Key_Return << true << "<tmp>/sub/new.mp3";
    // Neither the file nor its folder has to exist for the name to be accepted.
    QTest::newRow("full path, missing folder") << "<tmp>/gone/x.mp3" << Qt::Key_Return << true << "<tmp>/gone/x.mp3";
    QTest::newRow("path over 300 characters") << "<long>/new.mp3" << Qt::Key_Return << true << "<long>/new.mp3";
    QTest::newRow("cancel") << "new.mp3" << Qt::Key_Escape << false << "<tmp>/c.txt";
}

void TOpenDialogTest::returnsTypedName()
{
    QFETCH(QString, typed);
    QFETCH(Qt::Key, key);
    QFETCH(bool, confirmed);
    QFETCH(QString, fileName);

    TOpenDialog open;
    // Puts the dialog into <tmp>, where the typed bare names belong, and gives the cancelled row a
    // name that must survive.
    open.SetFileName(Expand("<tmp>/c.txt").toStdString());
    WhenDialogShows([&](QFileDialog& dialog) {
        // Execute has filled the box with "c.txt", which would otherwise stay in front of the
        // typed text. Keys are sent instead of setting the text, so completion reacts as it would
        // for a user.
        NameBox(dialog).clear();
        QTest::keyClicks(&NameBox(dialog), Expand(typed));
        PressThenClose(dialog, key);
    });
    QCOMPARE(open.Execute(), confirmed);
    QCOMPARE(QString::fromStdString(open.FileName()), Expand(fileName));
}

void TOpenDialogTest::survivesOwnerDestroyedWhileOpen_data()
{
    QTest::addColumn<bool>("ownerHoldsComponent");
    QTest::newRow("component kept") << false;
    QTest::newRow("component destroyed with owner") << true;
}

void TOpenDialogTest::survivesOwnerDestroyedWhileOpen()
{
    QFETCH(bool, ownerHoldsComponent);

    auto* owner = new QWidget;
    owner->show();
    owner->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(owner));
    TOpenDialog kept;
    // With the owner as parent, the component dies along with it, and the QPointer then turns
    // null. Otherwise the component lives on the stack and only its dialog is lost.
    const QPointer<TOpenDialog> open = ownerHoldsComponent ? new TOpenDialog(owner) : &kept;
    open->SetFileName(Expand("<tmp>/a.mp3").toStdString());
    // No key is needed: the dialog is a child of the window, so deleting the window takes the
    // dialog away in the middle of Execute.
    WhenDialogShows([owner](QFileDialog&) { delete owner; });
    // Execute must come back with false in both rows. In the second the component itself is gone
    // by then, so nothing after its wait may touch a member.
    QVERIFY(!open->Execute());
    QCOMPARE(open.isNull(), ownerHoldsComponent);
    if (open)
        QCOMPARE(QString::fromStdString(open->FileName()), Expand("<tmp>/a.mp3"));
}

void TOpenDialogTest::showsColumnsWholeAndKeepsTheUsersSize_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("file");
    QTest::newRow("MP3") << "*.mp3" << "Lecture 1: Intro.mp3";
    QTest::newRow("bookmark") << "Book Mark|*.bmk" << "Lecture 1: Intro.bmk";
}

// Every column of the detail view as wide as its widest cell and header, all within the view,
// for a large file last changed in a month with a wide name; a size the user gives the dialog
// stays for the next run.
void TOpenDialogTest::showsColumnsWholeAndKeepsTheUsersSize()
{
    QFETCH(QString, filter);
    QFETCH(QString, file);
    QFile media(FTemp.path() + '/' + file);
    // The file is opened once and kept open until its time is set, as setFileTime works on an open
    // file.
    QVERIFY(media.open(QIODevice::WriteOnly));
    // One byte short of 1000 MiB, that is 1,048,575,999 bytes, to get a wide text in the size
    // column. The length is set by resizing, so the bytes need not be written out.
    QVERIFY(media.write("0\n") == 2 && media.resize(qint64(1000) * 1024 * 1024 - 1));
    // Comes after the write and the resize, each of which would set the time back to now.
    QVERIFY(media.setFileTime(QDateTime(QDate(2026, 9, 28), QTime(20, 58, 58)), QFileDevice::FileModificationTime));
    media.close();

    TOpenDialog open;
    open.SetFilter(filter.toStdString());
    open.SetInitialDir(FTemp.path().toStdString());
    const QSize given(1000, 700);
    QStringList cut;
    WhenDialogShows([&](QFileDialog& dialog) {
        auto* view = dialog.findChild<QTreeView*>("treeView");
        static_cast<void>(QTest::qWaitFor([&] { return ListedNames(dialog).contains(file); }, 5000));
        // Lets events queued by the listing run first, so that the widths measured are the settled
        // ones.
        QApplication::processEvents();
        const QHeaderView* header = view->header();
        for (int column = 0; column < header->count(); ++column) {
            // QTreeView makes sizeHintForColumn protected while the base class has it public,
            // hence the cast. The call is virtual, so the tree view still answers.
            const int needed = std::max(static_cast<const QAbstractItemView*>(view)->sizeHintForColumn(column), header->sectionSizeHint(column));
            if (header->sectionSize(column) < needed)
                cut += QString("column %1: %2 < %3").arg(column).arg(header->sectionSize(column)).arg(needed);
        }
        // Wide columns alone are not enough: their sum must fit the view, or the last ones could
        // only be reached by scrolling.
        if (header->length() > view->viewport()->width())
            cut += QString("columns %1 wide in a view of %2").arg(header->length()).arg(view->viewport()->width());
        // Only after measuring, so the checks above see the size the dialog chose for itself.
        dialog.resize(given);
        QTest::keyClick(&dialog, Qt::Key_Escape);
    });
    QVERIFY(!open.Execute());
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join("; ")));
    QSize kept;
    WhenDialogShows([&](QFileDialog& dialog) {
        // Read in a second run of the same component, before anything else can resize the dialog.
        kept = dialog.size();
        QTest::keyClick(&dialog, Qt::Key_Escape);
    });
    QVERIFY(!open.Execute());
    QCOMPARE(kept, given);
}

// Between runs the dialog is only hidden: changes in the folder it listed must cost nothing
// then, yet the next run lists them, and goes on seeing changes while it is shown.
void TOpenDialogTest::hiddenDialogLeavesFolderChangesToNextRun()
{
    // Empties or creates the file and writes one byte, so a new name changes the folder and a
    // known one changes the file.
    const auto touch = [this](const QString& name) {
        QFile file(FTemp.path() + '/' + name);
        return file.open(QIODevice::WriteOnly) && file.write("0") == 1;
    };
    TOpenDialog open;
    open.SetInitialDir(FTemp.path().toStdString());
    // Keeps hold of the dialog after the run without assuming that it lives on.
    QPointer<QFileDialog> shown;
    WhenDialogShows([&](QFileDialog& dialog) {
        shown = &dialog;
        static_cast<void>(QTest::qWaitFor([&] { return ListedNames(dialog).contains("a.mp3"); }, 5000));
        QTest::keyClick(&dialog, Qt::Key_Escape);
    });
    QVERIFY(!open.Execute());
    QVERIFY(shown && !shown->isVisible());
    // The hidden dialog still holds its listing, so the silence measured below does not come from
    // a model that was emptied.
    QCOMPARE(ListedNames(*shown).count("a.mp3"), 1);
    auto* model = shown->findChild<QFileSystemModel*>();
    QVERIFY(model);
    QTest::qWait(500);  // what the run itself left to do

    // The spies are set up only after the wait, so work left over from the run is not counted.
    // They cover rows coming, rows going, changed data and a new layout.
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    QSignalSpy laidOut(model, &QAbstractItemModel::layoutChanged);
    const auto work = [&] { return inserted.count() + removed.count() + changed.count() + laidOut.count(); };
    // The first round creates 20 files and later ones rewrite them. The pause after each round
    // spreads the changes out, so they could be noticed several times over and not as a single
    // batch.
    for (int round = 0; round < 5; ++round) {
        for (int n = 0; n < 20; ++n)
            QVERIFY(touch(QString("new %1.mp3").arg(n)));
        QVERIFY(touch("a.mp3"));
        // The file exists only in the first round. Later removals fail, and the second condition
        // lets that pass.
        QVERIFY(QFile::remove(FTemp.path() + "/c.txt") || round > 0);
        QTest::qWait(200);
    }
    // Gives late notifications up to two seconds to arrive. It stops at the first sign of work, so
    // only the good case takes the whole time.
    static_cast<void>(QTest::qWaitFor([&] { return work() > 0; }, 2000));
    QVERIFY2(work() == 0, qPrintable(QString("hidden model: %1 inserted, %2 removed, %3 changed, %4 laid out")
                                         .arg(inserted.count()).arg(removed.count())
                                         .arg(changed.count()).arg(laidOut.count())));

    QStringList listed, later;
    WhenDialogShows([&](QFileDialog& dialog) {
        // Waits for the file created last in each round; the listing is copied before anything
        // else changes.
        static_cast<void>(QTest::qWaitFor([&] { return ListedNames(dialog).contains("new 19.mp3"); }, 5000));
        listed = ListedNames(dialog);
        // Written while the dialog is up, to show that watching the folder has been taken up again
        // and not just read once at the start.
        static_cast<void>(touch("later.mp3"));
        static_cast<void>(QTest::qWaitFor([&] { return ListedNames(dialog).contains("later.mp3"); }, 5000));
        later = ListedNames(dialog);
        QTest::keyClick(&dialog, Qt::Key_Escape);
    });
    QVERIFY(!open.Execute());
    QVERIFY(listed.contains("new 0.mp3") && listed.contains("new 19.mp3"));
    // No filter is set, so the removed file would appear here if the old listing had only been
    // added to.
    QVERIFY(!listed.contains("c.txt"));
    QVERIFY(later.contains("later.mp3"));
}

void TOpenDialogTest::oneReturnConfirmsAPathTypedWithTheCompletionListUp_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<bool>("fullPath");  // else the name alone, in the folder shown
    QTest::newRow("MP3, full path") << "*.mp3" << ".mp3" << true;
    QTest::newRow("bookmark, name") << "Book Mark|*.bmk" << ".bmk" << false;
}

// The names share their beginnings, so the completion list is up when Return is pressed; the
// second run types into the dialog the first one left.
void TOpenDialogTest::oneReturnConfirmsAPathTypedWithTheCompletionListUp()
{
    QFETCH(QString, filter);
    QFETCH(QString, extension);
    QFETCH(bool, fullPath);

    // A folder of its own, so files left in FTemp by earlier tests cannot join the completion
    // list.
    QTemporaryDir books;
    QVERIFY(books.isValid());
    for (const char* stem : {"book one", "book two", "book twenty"}) {
        QFile file(books.filePath(stem + extension));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    TOpenDialog open;
    open.SetFilter(filter.toStdString());
    open.SetInitialDir(books.path().toStdString());
    // Both runs use one component. The second starts with the first run's name in the box, which
    // is why the box is cleared before typing.
    for (const char* stem : {"book two", "book twenty"}) {
        const QString path = books.filePath(stem + extension);
        bool focused = false, listUp = false;
        WhenDialogShows([&](QFileDialog& dialog) {
            QLineEdit& box = NameBox(dialog);
            // Read before typing, because the test keys go straight to the box and would arrive
            // even without the focus.
            focused = box.hasFocus();
            box.clear();
            QTest::keyClicks(&box, fullPath ? path : stem + extension);
            QCompleter& completer = *box.completer();
            // The list may come up some time after the last key. Return pressed too early would
            // pass without testing what this is about.
            listUp = QTest::qWaitFor([&] { return completer.popup()->isVisible(); }, 5000);
            PressThenClose(dialog, Qt::Key_Return);
        });
        // Were the list to swallow the Return, the Escape after it would cancel the dialog and
        // this would fail instead of hanging.
        QVERIFY(open.Execute());
        QVERIFY2(focused, "typed into a name box without the focus");
        QVERIFY2(listUp, "the completion list did not come up");
        QCOMPARE(QString::fromStdString(open.FileName()), path);
    }
}

// Creates a full QApplication, which the widgets in these tests need.
QTEST_MAIN(TOpenDialogTest)
#include "TOpenDialogTest.moc"
