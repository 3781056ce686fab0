// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The open dialog component: its settings, kept between runs, and Execute, which shows
// Qt's own file dialog modal to the whole application. The dialog runs a nested event
// loop, so timers and playback go on while it is open.

#include <QObject>
#include <QPointer>

#include "SysUtils.h"
#include "TComponent.h"

class QFileDialog;
class QLineEdit;
class QWidget;

class TOpenDialog : public QObject, public TComponent {
    Q_OBJECT
    Q_PROPERTY(String Title READ Title WRITE SetTitle)
    Q_PROPERTY(String Filter READ Filter WRITE SetFilter)
    Q_PROPERTY(int FilterIndex READ FilterIndex WRITE SetFilterIndex)
    Q_PROPERTY(String InitialDir READ InitialDir WRITE SetInitialDir)
    Q_PROPERTY(String FileName READ FileName WRITE SetFileName)

public:
    explicit TOpenDialog(QObject* parent = nullptr);
    ~TOpenDialog() override;

    // Empty gives the system's "Open".
    const String& Title() const { return FTitle; }
    void SetTitle(const String& value) { FTitle = value; }
    // "text|pattern|..." as ParseFilter reads it.
    const String& Filter() const { return FFilter; }
    void SetFilter(const String& value) { FFilter = value; }
    // 1-based; out of range selects the first entry.
    int FilterIndex() const { return FFilterIndex; }
    void SetFilterIndex(int value) { FFilterIndex = value; }
    // The folder shown first when FileName names no folder.
    const String& InitialDir() const { return FInitialDir; }
    void SetInitialDir(const String& value) { FInitialDir = value; }
    // Fills the name box; after a confirmed run, the confirmed name as a full path.
    const String& FileName() const { return FFileName; }
    void SetFileName(const String& value) { FFileName = value; }

    // True when the user confirmed a name, existing or not; false on Cancel, FileName unchanged.
    bool Execute();

private:
    QFileDialog& Dialog();
    QWidget* Owner() const;
    void ApplyFilter(QFileDialog& dialog) const;
    void ApplyFilterIndex(QFileDialog& dialog) const;
    void ApplyStartName(QFileDialog& dialog) const;

    String FTitle;
    String FFilter;
    int FFilterIndex = 1;
    String FInitialDir;
    String FFileName;
    QPointer<QFileDialog> FDialog;
    String FDialogFilter;  // the Filter FDialog was set up with
};

// The name box of Qt's own (non-native) file dialog, where the user types a name; null when
// Qt lays the dialog out otherwise than one name box beside the lists.
QLineEdit* FileNameBox(const QFileDialog& dialog);
