// SPDX-License-Identifier: GPL-3.0-or-later
// Soak: the real window's buttons, a thousand times over on a short MP3 (open, play, save the
// bookmark, open it, stop), then one action at a time a thousand times each (the About box, an
// error box, Open MP3 of a good file), then a ten-hour file played to its end, through SDL's disk
// driver at full speed. Reports resident memory, descriptors and threads, and fails when memory
// grew by a MiB or more after the first hundred cycles of the mixed clicks, or by 256 KiB or more
// after the first hundred of one action, a descriptor or thread was left behind, or the long play
// did not end at the length.
//
// app_soak [cycles [row...]]  (default 1000, every row: clicks about errors open long)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <malloc.h>

#include <QAbstractButton>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include "Form1Buttons.h"
#include "TApplication.h"
#include "TBitBtn.h"
#include "TMediaPlayer.h"
#include "TMemo.h"
#include "TOpenDialog.h"
#include "TestMedia.h"
#include "Unit1.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

long StatusKiB(const char* field)
{
    std::ifstream status("/proc/self/status");
    const std::string key = std::string(field) + ":";
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(key.size()));
    }
    return -1;
}

long Entries(const char* folder)
{
    long n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder))
        ++n;
    return n;
}

struct TFigures {
    long RssKiB, HeapKiB, Fds, Threads;
};

TFigures Measure()
{
    // The allocator's bytes in use, over all its arenas: what a leak would grow.
    const struct mallinfo2 heap = mallinfo2();
    return {StatusKiB("VmRSS"), long((heap.uordblks + heap.hblkhd) / 1024), Entries("/proc/self/fd"),
            Entries("/proc/self/task")};
}

// The threads' names, to tell ours from the library's.
std::string ThreadNames()
{
    std::string names;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        names += (names.empty() ? "" : ", ") + name;
    }
    return names;
}

// Confirms each file dialog with the name set last and closes each message box; a box whose text
// is not the one expected is an error, counted and closed, so that the soak never waits on one.
class TAnswers : public QObject {
public:
    TAnswers()
    {
        connect(&FPoll, &QTimer::timeout, this, &TAnswers::Poll);
        FPoll.start(1);
    }
    std::string Name;
    std::string ExpectedBox;
    int Boxes = 0;
    int Errors = 0;

private:
    void Poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            // Typed into the focused name box, as a user does: only then does the dialog drop
            // the earlier name's selection in its list.
            if (!QTest::qWaitForWindowActive(dialog))
                return;
            QLineEdit* edit = FileNameBox(*dialog);
            edit->setFocus();
            edit->setText(QString::fromStdString(Name));
            QTest::keyClick(edit, Qt::Key_Return);
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            if (!ExpectedBox.empty() && box->text().toStdString() == ExpectedBox) {
                ++Boxes;
            } else {
                std::fprintf(stderr, "error box: %s\n", qPrintable(box->text()));
                ++Errors;
            }
            box->button(QMessageBox::Ok)->click();
        }
    }

    QTimer FPoll;
};

void Click(TBitBtn* button)
{
    QTest::mouseClick(button, Qt::LeftButton);
}

bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit)
{
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

// One action repeated: figures after its first, its hundredth and its last time.
struct TRow {
    const char* Name;
    long LimitKiB;  // resident growth after the first hundred must stay below this
    TFigures First, After100, After;
    double Seconds = 0;

    long GrowthKiB() const { return After.RssKiB - After100.RssKiB; }
};

TRow Repeat(const char* name, long limitKiB, int cycles, const std::function<void()>& action)
{
    TRow row{name, limitKiB, {}, {}, {}};
    const auto begin = Clock::now();
    for (int i = 1; i <= cycles; ++i) {
        action();
        if (i == 1)
            row.First = row.After100 = Measure();
        if (i == 100)
            row.After100 = Measure();
    }
    QCoreApplication::processEvents();
    row.After = Measure();
    row.Seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    return row;
}

// The off-screen platform says so for every message box it shows.
QtMessageHandler QtOutput = nullptr;
void QuietOutput(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message != QLatin1String("This plugin does not support propagateSizeHints()"))
        QtOutput(type, context, message);
}

} // namespace

int main(int argc, char** argv)
{
    const int cycles = argc > 1 ? std::atoi(argv[1]) : 1000;
    const std::set<std::string> only(argv + std::min(argc, 2), argv + argc);
    const auto wanted = [&](const char* row) { return only.empty() || only.count(row) > 0; };
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    setenv("SDL_DISKAUDIODELAY", "0", 1);
    QtOutput = qInstallMessageHandler(QuietOutput);
    TApplication app(argc, argv);
    Application->CreateForm(Form1);
    Form1->show();
    QCoreApplication::processEvents();

    mcitest::TScratchDir dir;
    BookmarkFolder = (dir / "").string();
    const auto shortMp3 = dir / "short.mp3";
    mcitest::WriteFile(shortMp3, mcitest::EncodeMp3({44100, 2, 1.0, true, true}));
    const auto bookmark = dir / "short.bmk";
    TAnswers answers;
    TMediaPlayer* player = Form1->MediaPlayer1;

    int missedResumes = 0;
    int silentOpens = 0;
    const auto openMp3 = [&] {
        answers.Name = shortMp3.string();
        Click(OpenMp3Button());
        if (!WaitFor([&] { return player->Position() > 0; }, std::chrono::seconds(10)))
            ++silentOpens;
    };
    const auto clickCycle = [&] {
        openMp3();
        Click(SaveBookmarkButton());
        const std::int32_t saved = std::stoi(Form1->Memo1->Lines().Strings(1));
        answers.Name = bookmark.string();
        Click(OpenBookmarkButton());
        Click(StopButton());
        // The bookmark resumed where it was saved, not from the start.
        if (player->Position() < saved)
            ++missedResumes;
    };
    const auto showBox = [&](TBitBtn* button, const char* text) {
        return [&answers, button, text] {
            answers.ExpectedBox = text;
            Click(button);
        };
    };

    // Counted from the end of one cycle: the file dialog starts Qt's helpers (a file-info thread,
    // the global thread pool, the MIME cache) once and keeps them.
    const TFigures start = Measure();
    clickCycle();
    const TFigures warm = Measure();

    std::vector<TRow> rows;
    if (wanted("clicks"))
        rows.push_back(Repeat("clicks", 1024, cycles, clickCycle));
    player->Close();
    int boxRows = 0;
    if (wanted("about")) {
        rows.push_back(Repeat("About boxes", 256, cycles, showBox(AboutButton(), "Tunorra v.2 Beta By Zembrak")));
        ++boxRows;
    }
    // Play with nothing open.
    if (wanted("errors")) {
        rows.push_back(Repeat("error boxes", 256, cycles, showBox(PlayButton(), "No MCI device open.")));
        ++boxRows;
    }
    answers.ExpectedBox.clear();
    if (wanted("open"))
        rows.push_back(Repeat("Open MP3", 256, cycles, openMp3));
    player->Close();
    QCoreApplication::processEvents();
    const TFigures afterRows = Measure();

    std::int32_t length = 0;
    std::int32_t position = 0;
    bool ended = true;
    double playSeconds = 0;
    if (wanted("long")) {
        const auto longMp3 = dir / "ten-hours.mp3";
        mcitest::WriteRepeatedMp3(longMp3, {44100, 2, 60.0, true, true}, 600);
        answers.Name = longMp3.string();
        const auto playStart = Clock::now();
        Click(OpenMp3Button());
        length = player->Length();
        ended = WaitFor([&] { return player->Position() == length; }, std::chrono::seconds(1800));
        position = player->Position();
        playSeconds = std::chrono::duration<double>(Clock::now() - playStart).count();
        player->Close();
        fs::remove(longMp3);
        QCoreApplication::processEvents();
    }
    const TFigures end = Measure();

    // Qt's pool threads may have expired since, so fewer is fine; more is something left behind.
    const auto noneLeft = [&](const TFigures& f) { return f.Fds <= warm.Fds && f.Threads <= warm.Threads; };
    bool ok = answers.Errors == 0 && answers.Boxes == boxRows * cycles && missedResumes == 0 && silentOpens == 0;
    std::printf("%d cycles a row; unexpected boxes %d, expected boxes %d of %d, resumes before the saved position %d, "
                "opens that did not play %d\n",
                cycles, answers.Errors, answers.Boxes, boxRows * cycles, missedResumes, silentOpens);
    // Resident memory and heap in KiB, after the first, the hundredth and the last cycle of each row.
    const std::string last = std::to_string(cycles);
    std::printf("%-12s %8s %8s %8s %8s %8s %8s %8s %4s %7s\n", "row", "ms each", "RSS 1", "RSS 100",
                ("RSS " + last).c_str(), "growth", "heap 100", ("heap " + last).c_str(), "fds", "threads");
    for (const TRow& row : rows) {
        const bool rowOk = row.GrowthKiB() < row.LimitKiB && noneLeft(row.After100) && noneLeft(row.After);
        ok = ok && rowOk;
        std::printf("%-12s %8.1f %8ld %8ld %8ld %+8ld %8ld %8ld %4ld %7ld  %s (limit %ld)\n", row.Name,
                    row.Seconds * 1000 / cycles, row.First.RssKiB, row.After100.RssKiB, row.After.RssKiB,
                    row.GrowthKiB(), row.After100.HeapKiB, row.After.HeapKiB, row.After.Fds, row.After.Threads,
                    rowOk ? "ok" : "TOO MUCH", row.LimitKiB);
    }
    std::printf("resident memory (KiB): start %ld, after one cycle %ld, after the rows %ld, end %ld\n", start.RssKiB,
                warm.RssKiB, afterRows.RssKiB, end.RssKiB);
    std::printf("descriptors %ld, threads %ld after one cycle; at the end %ld, %ld: %s\n", warm.Fds, warm.Threads,
                end.Fds, end.Threads, ThreadNames().c_str());
    if (wanted("long"))
        std::printf("ten hours: length %d ms, position at the end %d ms, played in %.1f s\n", length, position,
                    playSeconds);
    ok = ok && noneLeft(afterRows) && noneLeft(end) && ended && position == length;
    std::printf("%s\n", ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
}
