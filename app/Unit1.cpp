// SPDX-License-Identifier: GPL-3.0-or-later
#include "Unit1.h"

#include <QContextMenuEvent>
#include <QDropEvent>
#include <QMetaObject>
#include <QShortcut>

#include "BookmarkFolder.h"
#include "BookmarkName.h"
#include "Dialogs.h"
#include "DroppedFile.h"
#include "OutsideName.h"
#include "PlayerMenu.h"
#include "QmScrollingText.h"
#include "ResumeStore.h"
#include "TApplication.h"
#include "TBitBtn.h"
#include "TBook.h"
#include "TCommands.h"
#include "TMediaPlayer.h"
#include "TPlayer.h"
#include "TSleepTimer.h"
#include "TMemo.h"
#include "TOpenDialog.h"

TForm1* Form1 = nullptr;
String BookmarkFolder;
String BookmarkBaseName;

namespace {

void RegisterLayoutClasses()
{
    static const bool once = [] {
        RegisterClass<TQmScrollingText>("TQmScrollingText");
        RegisterClass<TMediaPlayer>("TMediaPlayer");
        RegisterClass<TMemo>("TMemo");
        RegisterClass<TBitBtn>("TBitBtn");
        RegisterClass<TOpenDialog>("TOpenDialog");
        return true;
    }();
    (void)once;
}

} // namespace

// The player is the window's first child, so it closes its file before the components go.
TForm1::TForm1()
    : FPlayer(new TPlayer(this)), FBook(new TBook(*FPlayer)),
      FCommands(new TCommands(*FPlayer, {[this](const String& fileName) { OpenChosenFile(fileName); },
                                         [this](const String& fileName, std::int32_t position) {
                                             ResumeMp3(fileName, position);
                                         }})),
      FSleep(new TSleepTimer(*FPlayer))
{
    FCommands->SetBook(FBook);
    FCommands->SetSleepTimer(FSleep);
    FSleep->SetChapterEnd([book = FBook](std::int32_t ms) { return book->ChapterEnd(ms); });
    RegisterLayoutClasses();
    setAcceptDrops(true);
}

String TForm1::LayoutResource() const
{
    return ":/app/Unit1.dfm";
}

void TForm1::BindComponents()
{
    MediaPlayer1 = FindComponent<TMediaPlayer>("MediaPlayer1");
    Open = FindComponent<TOpenDialog>("Open");
    Memo1 = FindComponent<TMemo>("Memo1");
    Open1 = FindComponent<TOpenDialog>("Open1");
    BitBtn1 = FindComponent<TBitBtn>("BitBtn1");
    BitBtn2 = FindComponent<TBitBtn>("BitBtn2");
    BitBtn3 = FindComponent<TBitBtn>("BitBtn3");
    BitBtn4 = FindComponent<TBitBtn>("BitBtn4");
    BitBtn5 = FindComponent<TBitBtn>("BitBtn5");
    BitBtn6 = FindComponent<TBitBtn>("BitBtn6");
    stext = FindComponent<TQmScrollingText>("stext");
    MediaPlayer1->SetControl(*FPlayer);
    FMenu = new TPlayerMenu(*this, *FPlayer, *FBook, *FCommands);
    // The Menu key comes as a context menu event; Shift+F10 is the other key for it.
    connect(new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), this), &QShortcut::activated, this,
            [this] { FMenu->popup(mapToGlobal(rect().center())); });
}

void TForm1::contextMenuEvent(QContextMenuEvent* event)
{
    const QPoint where = event->reason() == QContextMenuEvent::Mouse ? event->globalPos()
                                                                    : mapToGlobal(rect().center());
    FMenu->popup(where);
    event->accept();
}

void TForm1::FormCreate(TObject* /*Sender*/)
{
    const String folder = ExtractFilePath(Application->ExeName());
    MediaPlayer1->SetVisibleButtons({});
    Memo1->Lines().Clear();
    BookmarkFolder = BookmarkFolderFor(folder);
    stext->SetText("Tunorra v.2 Beta Written By Zembrak");
}

// Open MP3. Cancel changes nothing: what plays goes on.
void TForm1::BitBtn1Click(TObject* /*Sender*/)
{
    if (Open->Execute())
        OpenMp3(Open->FileName());
}

void TForm1::OpenMp3(const String& fileName)
{
    OpenMedia(fileName);
    MediaPlayer1->Play();
}

void TForm1::OpenMedia(const String& fileName)
{
    Open->SetFileName(fileName);
    stext->SetText(ExtractFileName(fileName));
    MediaPlayer1->SetFileName(fileName);
    MediaPlayer1->Open();
}

void TForm1::ResumeMp3(const String& fileName, int position)
{
    OpenMedia(fileName);
    MediaPlayer1->SetStartPos(ResumePosition(position, MediaPlayer1->Length()));
    MediaPlayer1->Play();
}

// Open BookMark: line 1 names the media file, line 2 the position to resume at. Cancel
// changes nothing, as in Open MP3.
void TForm1::BitBtn2Click(TObject* /*Sender*/)
{
    Open1->SetInitialDir(BookmarkFolder);
    if (Open1->Execute())
        OpenBookmark(Open1->FileName());
}

void TForm1::OpenBookmark(const String& fileName)
{
    Open1->SetFileName(fileName);
    Memo1->Lines().Clear();
    Memo1->Lines().LoadFromFile(fileName);
    stext->SetText(ExtractFileName(fileName));
    const String mediaFile = Memo1->Lines().Strings(0);
    // Line 1 is a name from outside too: NUL and line ends cannot reach it, length can.
    if (const std::optional<String> fault = NameFault(mediaFile))
        throw EFOpenError(*fault);
    MediaPlayer1->SetFileName(mediaFile);
    MediaPlayer1->SetStartPos(StrToInt(Memo1->Lines().Strings(1)));
    MediaPlayer1->Open();
    MediaPlayer1->Play();
}

void TForm1::OpenChosenFile(const String& fileName)
{
    if (IsBookmarkName(fileName))
        OpenBookmark(fileName);
    else
        OpenMp3(fileName);
}

void TForm1::OpenWhenRunning(const String& fileName, bool fromStart)
{
    if (fileName.empty())
        return;
    QMetaObject::invokeMethod(
        this,
        [this, fileName, fromStart] {
            const TCommands::TReport report = [](const std::exception& e) { Application->ShowExceptionLater(e); };
            if (fromStart)
                FCommands->OpenFromStart(fileName, report);
            else
                FCommands->Open(fileName, report);
        },
        Qt::QueuedConnection);
}

void TForm1::dragEnterEvent(QDragEnterEvent* event)
{
    dragMoveEvent(event);
}

void TForm1::dragMoveEvent(QDragMoveEvent* event)
{
    if (!DroppedFile(*event->mimeData()).empty())
        event->acceptProposedAction();
    else
        event->ignore();
}

// Opened once the drop is over, so that a box it shows does not hold the dragging program.
void TForm1::dropEvent(QDropEvent* event)
{
    const String fileName = DroppedFile(*event->mimeData());
    if (fileName.empty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // A drop on the window opens as its own buttons do: from the start, closing what plays first.
    QMetaObject::invokeMethod(
        this,
        [this, fileName] {
            try {
                OpenChosenFile(fileName);
            } catch (const std::exception& error) {
                Application->ShowExceptionLater(error);
            }
        },
        Qt::QueuedConnection);
}

// Save Bookmark: always into BookmarkFolder, named after the media file. With no device
// open there is no place to keep, and a name a line cannot hold would reopen as another
// file: both are refused before anything is written.
void TForm1::BitBtn3Click(TObject* /*Sender*/)
{
    MediaPlayer1->CheckOpen();
    CheckBookmarkLine(MediaPlayer1->FileName());
    Memo1->Lines().Clear();
    Memo1->Lines().Add(MediaPlayer1->FileName());
    Memo1->Lines().Add(IntToStr(MediaPlayer1->Position()));
    BookmarkBaseName = BookmarkBaseNameOf(MediaPlayer1->FileName());
    MakeBookmarkFolder(BookmarkFolder);
    Memo1->Lines().SaveToFile(BookmarkFolder + BookmarkBaseName + ".bmk");
    FCommands->PlaceChosen();
}

void TForm1::BitBtn4Click(TObject* /*Sender*/)
{
    MediaPlayer1->Play();
}

void TForm1::BitBtn5Click(TObject* /*Sender*/)
{
    MediaPlayer1->Stop();
}

void TForm1::BitBtn6Click(TObject* /*Sender*/)
{
    ShowMessage("Tunorra v.2 Beta By Zembrak");
}
