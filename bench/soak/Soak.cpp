// Soak: the real window's buttons, a thousand times over on a short MP3 (open, play, save the
// bookmark, open it, stop), then a ten-hour file played to its end, through SDL's disk driver at
// full speed. Reports resident memory, descriptors and threads, and fails when memory grew by a
// MiB or more after the first hundred cycles, a descriptor or thread was left behind, or the long
// play did not end at the length.
//
// app_soak [cycles]  (default 1000)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <malloc.h>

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

// Confirms each file dialog with the name set last; any message box is an error, counted and
// closed, so that the soak never waits on one.
class TAnswers : public QObject {
public:
    TAnswers()
    {
        connect(&FPoll, &QTimer::timeout, this, &TAnswers::Poll);
        FPoll.start(1);
    }
    std::string Name;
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
            std::fprintf(stderr, "error box: %s\n", qPrintable(box->text()));
            ++Errors;
            box->accept();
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

} // namespace

int main(int argc, char** argv)
{
    const int cycles = argc > 1 ? std::atoi(argv[1]) : 1000;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    setenv("SDL_DISKAUDIODELAY", "0", 1);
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

    // Counted from the end of the first cycle: the file dialog starts Qt's helpers (a file-info
    // thread, the global thread pool, the MIME cache) once and keeps them.
    const TFigures start = Measure();
    TFigures warm = start;
    TFigures after100 = start;
    int missedResumes = 0;
    const auto cyclesStart = Clock::now();
    for (int i = 1; i <= cycles; ++i) {
        answers.Name = shortMp3.string();
        Click(OpenMp3Button());
        WaitFor([&] { return player->Position() > 0; }, std::chrono::seconds(10));
        Click(SaveBookmarkButton());
        const std::int32_t saved = std::stoi(Form1->Memo1->Lines().Strings(1));
        answers.Name = bookmark.string();
        Click(OpenBookmarkButton());
        Click(StopButton());
        // The bookmark resumed where it was saved, not from the start.
        if (player->Position() < saved)
            ++missedResumes;
        if (i == 1)
            warm = Measure();
        if (i == 100)
            after100 = Measure();
    }
    const double cycleSeconds = std::chrono::duration<double>(Clock::now() - cyclesStart).count();
    player->Close();
    QCoreApplication::processEvents();
    const TFigures afterCycles = Measure();

    const auto longMp3 = dir / "ten-hours.mp3";
    mcitest::WriteRepeatedMp3(longMp3, {44100, 2, 60.0, true, true}, 600);
    answers.Name = longMp3.string();
    const auto playStart = Clock::now();
    Click(OpenMp3Button());
    const std::int32_t length = player->Length();
    const bool ended = WaitFor([&] { return player->Position() == length; }, std::chrono::seconds(1800));
    const std::int32_t position = player->Position();
    const double playSeconds = std::chrono::duration<double>(Clock::now() - playStart).count();
    player->Close();
    fs::remove(longMp3);
    QCoreApplication::processEvents();
    const TFigures end = Measure();

    const long growthKiB = afterCycles.RssKiB - after100.RssKiB;
    std::printf("cycles %d in %.1f s (%.1f ms each), error boxes %d, resumes before the saved position %d\n",
                cycles, cycleSeconds, cycleSeconds * 1000 / cycles, answers.Errors, missedResumes);
    std::printf("%-24s %8s %8s %16s %18s %8s\n", "", "start", "cycle 1", "after 100 cycles",
                ("after " + std::to_string(cycles) + " cycles").c_str(), "end");
    const auto row = [&](const char* name, long TFigures::*field) {
        std::printf("%-24s %8ld %8ld %16ld %18ld %8ld\n", name, start.*field, warm.*field, after100.*field,
                    afterCycles.*field, end.*field);
    };
    row("resident memory (KiB)", &TFigures::RssKiB);
    row("heap in use (KiB)", &TFigures::HeapKiB);
    row("file descriptors", &TFigures::Fds);
    row("threads", &TFigures::Threads);
    std::printf("threads at the end: %s\n", ThreadNames().c_str());
    std::printf("resident growth after the first 100 cycles: %ld KiB\n", growthKiB);
    std::printf("ten hours: length %d ms, position at the end %d ms, played in %.1f s\n", length, position,
                playSeconds);

    // Qt's pool threads may have expired since, so fewer is fine; more is something left behind.
    const auto noneLeft = [&](const TFigures& f) { return f.Fds <= warm.Fds && f.Threads <= warm.Threads; };
    const bool ok = answers.Errors == 0 && missedResumes == 0 && growthKiB < 1024 && noneLeft(after100) && noneLeft(afterCycles) &&
                    noneLeft(end) && ended && position == length;
    std::printf("%s\n", ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
}
