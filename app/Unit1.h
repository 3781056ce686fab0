// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window: six picture buttons over a marquee, a hidden media player, a
// hidden memo that serves as the bookmark files' line buffer, and two open dialogs.
// The handlers keep no state: playback state lives in the player that MediaPlayer1 drives,
// which the window owns with its book, the listener's commands and the sleep timer, for every
// face to call; the context menu and keys call those commands.

#include <optional>

#include "SysUtils.h"
#include "TForm.h"

class TBitBtn;
class TBook;
class TCommands;
class TPlayer;
class TPlayerMenu;
class TSleepTimer;
class TMediaPlayer;
class TMemo;
class TOpenDialog;
class TQmScrollingText;

class TForm1 : public TForm {
    Q_OBJECT

public:
    TForm1();

    TMediaPlayer* MediaPlayer1 = nullptr;
    TOpenDialog* Open = nullptr;
    TMemo* Memo1 = nullptr;
    TOpenDialog* Open1 = nullptr;
    TBitBtn* BitBtn1 = nullptr;
    TBitBtn* BitBtn2 = nullptr;
    TBitBtn* BitBtn3 = nullptr;
    TBitBtn* BitBtn4 = nullptr;
    TBitBtn* BitBtn5 = nullptr;
    TBitBtn* BitBtn6 = nullptr;
    TQmScrollingText* stext = nullptr;

    TPlayer& Player() const { return *FPlayer; }
    TBook& Book() const { return *FBook; }
    TCommands& Commands() const { return *FCommands; }
    TPlayerMenu& Menu() const { return *FMenu; }
    TSleepTimer& SleepTimer() const { return *FSleep; }

public slots:
    void FormCreate(TObject* Sender);
    void BitBtn1Click(TObject* Sender);
    void BitBtn2Click(TObject* Sender);
    void BitBtn3Click(TObject* Sender);
    void BitBtn4Click(TObject* Sender);
    void BitBtn5Click(TObject* Sender);
    void BitBtn6Click(TObject* Sender);

public:
    // What Open MP3 and Open BookMark do after their dialog has run, with fileName as
    // the name chosen in it.
    void OpenMp3(const String& fileName);
    void OpenBookmark(const String& fileName);
    // Open MP3 of fileName from position (ms), its resume point: from the start when that is
    // the end or beyond (ResumePosition).
    void ResumeMp3(const String& fileName, int position);
    // The way in for a file named outside the dialogs (command line, a drop, the desktop):
    // a name ending in ".bmk", in any case, as Open BookMark, any other as Open MP3.
    void OpenChosenFile(const String& fileName);
    // The listener's Open of fileName (TCommands::Open, or OpenFromStart) once the message loop
    // runs, so that an error shows over the shown window. Nothing for an empty name.
    void OpenWhenRunning(const String& fileName, bool fromStart = false);

protected:
    // One local file dropped on the window opens as Open MP3 or Open BookMark would open it.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

    String LayoutResource() const override;
    void BindComponents() override;

private:
    // Open MP3's open, without the play.
    void OpenMedia(const String& fileName);

    TPlayer* FPlayer;
    TBook* FBook;
    TCommands* FCommands;
    TSleepTimer* FSleep;
    TPlayerMenu* FMenu = nullptr;
};

extern TForm1* Form1;
// Where bookmarks are saved, with its trailing "/": the executable's folder when the user
// may write there, else the user's data folder for the program (BookmarkFolder.h).
extern String BookmarkFolder;
// The base name of the bookmark saved last.
extern String BookmarkBaseName;
