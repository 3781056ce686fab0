// SPDX-License-Identifier: GPL-3.0-or-later
// The player against a device that moves only when told (FakeDevice.h): every command in every
// state, the state it leaves and what it signals; reports that come late; the pending start; the
// volume.

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>

#include "FakeDevice.h"
#include "TPlayer.h"

namespace {

constexpr std::int32_t kLength = 10000;

enum TSetUp { suNothingOpen, suStopped, suPlaying, suPaused, suEnded };
const char* const kSetUpNames[] = {"nothing open", "stopped", "playing", "paused", "ended"};

enum TCommand { cmOpen, cmResume, cmPlay, cmPause, cmStop, cmSeekMiddle, cmSeekEnd, cmClose, cmRunsToEnd, cmCutOff };
const char* const kCommandNames[] = {"Open",  "Resume",     "Play",        "Pause",       "Stop",
                                     "Seek 5000", "Seek to the end", "Close", "runs to the end", "output lost"};

void Settle()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// a.mp3 standing at 3000 ms, or at its end.
void Bring(TPlayer& player, fake::TOpener& opener, TSetUp setUp)
{
    if (setUp == suNothingOpen)
        return;
    player.Open("a.mp3");
    player.Play();
    if (setUp == suEnded) {
        opener.Last().RunToEnd();
    } else {
        player.Seek(3000);
        if (setUp == suStopped)
            player.Stop();
        if (setUp == suPaused)
            player.Pause();
    }
    Settle();
}

void Give(TPlayer& player, fake::TOpener& opener, TCommand command)
{
    switch (command) {
    case cmOpen: player.Open("b.mp3"); break;
    case cmResume: player.Resume("b.mp3", 2000); break;
    case cmPlay: player.Play(); break;
    case cmPause: player.Pause(); break;
    case cmStop: player.Stop(); break;
    case cmSeekMiddle: player.Seek(5000); break;
    case cmSeekEnd: player.Seek(kLength); break;
    case cmClose: player.Close(); break;
    case cmRunsToEnd: opener.Last().RunToEnd(); break;
    case cmCutOff: opener.Last().CutOff(); break;
    }
}

struct TRow {
    TSetUp setUp;
    TCommand command;
    bool refused;  // "No MCI device open", nothing changes
    std::vector<TPlayer::TPlayState> states;  // signalled, in order; the last is the state after
    std::vector<std::int32_t> jumps;
    int fileChanges;
    std::optional<std::int32_t> position;  // nothing: no file open after
};

using P = TPlayer;
const TRow kRows[] = {
    {suNothingOpen, cmOpen, false, {}, {}, 1, 0},
    {suNothingOpen, cmResume, false, {P::psPlaying}, {2000}, 1, 2000},
    {suNothingOpen, cmPlay, true, {}, {}, 0, {}},
    {suNothingOpen, cmPause, true, {}, {}, 0, {}},
    {suNothingOpen, cmStop, true, {}, {}, 0, {}},
    {suNothingOpen, cmSeekMiddle, true, {}, {}, 0, {}},
    {suNothingOpen, cmSeekEnd, true, {}, {}, 0, {}},
    {suNothingOpen, cmClose, false, {}, {}, 0, {}},

    // Stop keeps the place: Play goes on from there.
    {suStopped, cmOpen, false, {}, {}, 2, 0},
    {suStopped, cmResume, false, {P::psPlaying}, {2000}, 2, 2000},
    {suStopped, cmPlay, false, {P::psPlaying}, {}, 0, 3000},
    {suStopped, cmPause, false, {}, {}, 0, 3000},
    {suStopped, cmStop, false, {}, {}, 0, 3000},
    {suStopped, cmSeekMiddle, false, {}, {5000}, 0, 5000},
    {suStopped, cmSeekEnd, false, {P::psEnded}, {kLength}, 0, kLength},
    {suStopped, cmClose, false, {}, {}, 1, {}},

    {suPlaying, cmOpen, false, {P::psStopped}, {}, 2, 0},
    {suPlaying, cmResume, false, {P::psStopped, P::psPlaying}, {2000}, 2, 2000},
    {suPlaying, cmPlay, false, {}, {}, 0, 3000},
    {suPlaying, cmPause, false, {P::psPaused}, {}, 0, 3000},
    {suPlaying, cmStop, false, {P::psStopped}, {}, 0, 3000},
    {suPlaying, cmSeekMiddle, false, {}, {5000}, 0, 5000},
    {suPlaying, cmSeekEnd, false, {P::psEnded}, {kLength}, 0, kLength},
    {suPlaying, cmClose, false, {P::psStopped}, {}, 1, {}},
    {suPlaying, cmRunsToEnd, false, {P::psEnded}, {}, 0, kLength},
    {suPlaying, cmCutOff, false, {P::psStopped}, {}, 0, 3000},

    {suPaused, cmOpen, false, {P::psStopped}, {}, 2, 0},
    {suPaused, cmResume, false, {P::psStopped, P::psPlaying}, {2000}, 2, 2000},
    {suPaused, cmPlay, false, {P::psPlaying}, {}, 0, 3000},
    {suPaused, cmPause, false, {}, {}, 0, 3000},
    {suPaused, cmStop, false, {P::psStopped}, {}, 0, 3000},
    {suPaused, cmSeekMiddle, false, {}, {5000}, 0, 5000},
    {suPaused, cmSeekEnd, false, {P::psEnded}, {kLength}, 0, kLength},
    {suPaused, cmClose, false, {P::psStopped}, {}, 1, {}},

    // Play at the end starts again from the beginning; Pause and Stop leave it there.
    {suEnded, cmOpen, false, {P::psStopped}, {}, 2, 0},
    {suEnded, cmResume, false, {P::psStopped, P::psPlaying}, {2000}, 2, 2000},
    {suEnded, cmPlay, false, {P::psPlaying}, {0}, 0, 0},
    {suEnded, cmPause, false, {}, {}, 0, kLength},
    {suEnded, cmStop, false, {}, {}, 0, kLength},
    {suEnded, cmSeekMiddle, false, {P::psStopped}, {5000}, 0, 5000},
    {suEnded, cmSeekEnd, false, {}, {kLength}, 0, kLength},
    {suEnded, cmClose, false, {P::psStopped}, {}, 1, {}},
};

TEST(TPlayer, EveryCommandInEveryStateLeavesItsStateAndSignalsEachChangeOnce)
{
    for (const TRow& row : kRows) {
        SCOPED_TRACE(std::string(kSetUpNames[row.setUp]) + ", then " + kCommandNames[row.command]);
        fake::TOpener opener(kLength);
        TPlayer player(nullptr, std::ref(opener));
        Bring(player, opener, row.setUp);
        const TPlayer::TPlayState before = player.State();
        const std::string nameBefore = player.FileName();
        QSignalSpy states(&player, &TPlayer::StateChanged);
        QSignalSpy jumps(&player, &TPlayer::Jumped);
        QSignalSpy files(&player, &TPlayer::FileChanged);

        std::optional<std::string> error;
        try {
            Give(player, opener, row.command);
        } catch (const EMCIDeviceError& e) {
            error = e.Message();
        }
        Settle();

        EXPECT_EQ(error, row.refused ? std::optional<std::string>("No MCI device open") : std::nullopt);
        std::vector<TPlayer::TPlayState> signalled;
        for (const QList<QVariant>& args : states)
            signalled.push_back(args.at(0).value<TPlayer::TPlayState>());
        EXPECT_EQ(signalled, row.states);
        std::vector<std::int32_t> jumped;
        for (const QList<QVariant>& args : jumps)
            jumped.push_back(args.at(0).toInt());
        EXPECT_EQ(jumped, row.jumps);
        EXPECT_EQ(files.count(), row.fileChanges);
        EXPECT_EQ(player.IsOpen(), row.position.has_value());
        if (row.position) {
            // A file opened from nothing stands stopped, which the open tells.
            const TPlayer::TPlayState unchanged = before == P::psClosed ? P::psStopped : before;
            EXPECT_EQ(player.State(), row.states.empty() ? unchanged : row.states.back());
            EXPECT_EQ(player.Position(), *row.position);
            EXPECT_EQ(player.FileName(), row.fileChanges > 0 ? "b.mp3" : nameBefore);
        } else {
            EXPECT_EQ(player.FileName(), "");
            EXPECT_EQ(player.State(), TPlayer::psClosed);
        }
    }
}

// Before the file it plays closes, the player says it stopped, so a listener can still tell which
// file stood where.
TEST(TPlayer, StoppedIsSignalledWhileTheFileClosingCanStillTellItsPlace)
{
    fake::TOpener opener(kLength);
    TPlayer player(nullptr, std::ref(opener));
    Bring(player, opener, suPlaying);
    struct TSeen {
        TPlayer::TPlayState state;
        std::string fileName;
        std::int32_t position;
        bool operator==(const TSeen&) const = default;
    };
    std::vector<TSeen> seen;
    QObject::connect(&player, &TPlayer::StateChanged, [&](TPlayer::TPlayState state) {
        seen.push_back({state, player.FileName(), player.Position()});
    });
    player.Open("b.mp3");
    player.Play();
    EXPECT_EQ(seen, (std::vector<TSeen>{{TPlayer::psStopped, "a.mp3", 3000}, {TPlayer::psPlaying, "b.mp3", 0}}));
}

TEST(TPlayer, ReportsThatComeAfterALaterCommandChangeNothing)
{
    fake::TOpener opener(kLength);
    TPlayer player(nullptr, std::ref(opener));
    Bring(player, opener, suPlaying);

    // The end is reported while Play, already on its way, rewinds and plays again.
    opener.Last().RunToEnd();
    player.Play();
    Settle();
    EXPECT_EQ(player.State(), TPlayer::psPlaying);
    EXPECT_EQ(player.Position(), 0);

    // The play a Seek took over is reported after the one that replaced it has run to its end: the
    // end counts, not the older report.
    player.Seek(3000);
    opener.Last().RunToEnd();
    Settle();
    EXPECT_EQ(player.State(), TPlayer::psEnded);
    player.Play();

    // Pause or Stop as the play reaches the end by itself: it ended, and Play starts again.
    for (const TCommand command : {cmPause, cmStop}) {
        SCOPED_TRACE(kCommandNames[command]);
        player.Seek(3000);
        Settle();
        opener.Last().RunToEnd();
        Give(player, opener, command);
        Settle();
        EXPECT_EQ(player.State(), TPlayer::psEnded);
        player.Play();
        EXPECT_EQ(player.Position(), 0);
    }

    // The last file's play breaks off as the next opens, which plays to its end: the first report
    // is not the new file's.
    opener.Last().CutOff();
    player.Open("b.mp3");
    player.Play();
    opener.Last().RunToEnd();
    Settle();
    EXPECT_EQ(player.State(), TPlayer::psEnded);
    player.Play();

    // A play the device refuses (no sound output) changes nothing, and says nothing.
    player.Pause();
    opener.Last().RefusePlay = true;
    QSignalSpy states(&player, &TPlayer::StateChanged);
    player.Play();
    EXPECT_EQ(player.Error(), mci::meNoAudioOutput);
    EXPECT_EQ(player.State(), TPlayer::psPaused);
    EXPECT_EQ(states.count(), 0);
}

TEST(TPlayer, AStartPositionWaitsForThePlayThatFindsAFileOpen)
{
    fake::TOpener opener(kLength);
    TPlayer player(nullptr, std::ref(opener));
    QSignalSpy jumps(&player, &TPlayer::Jumped);
    EXPECT_THROW(player.Resume("missing.mp3", 2000), EMCIDeviceError);
    EXPECT_FALSE(player.IsOpen());
    EXPECT_EQ(player.FileName(), "");
    player.Open("a.mp3");
    EXPECT_EQ(player.Position(), 0);
    player.Play();
    EXPECT_EQ(player.Position(), 2000);
    EXPECT_EQ(jumps.count(), 1);
    // Used up: the next Play goes on from where the device stands.
    player.Stop();
    player.Seek(4000);
    player.Play();
    EXPECT_EQ(player.Position(), 4000);

    // A start before the beginning is the beginning.
    player.Stop();
    player.SetStartPos(-5);
    jumps.clear();
    player.Play();
    EXPECT_EQ(player.Position(), 0);
    ASSERT_EQ(jumps.count(), 1);
    EXPECT_EQ(jumps.at(0).at(0).toInt(), 0);

    // A start the device refuses (no sound output) is used up too, and nothing jumped.
    player.Stop();
    player.Seek(4000);
    player.SetStartPos(1000);
    opener.Last().RefusePlay = true;
    jumps.clear();
    player.Play();
    EXPECT_EQ(player.Error(), mci::meNoAudioOutput);
    EXPECT_EQ(player.State(), TPlayer::psStopped);
    opener.Last().RefusePlay = false;
    player.Play();
    EXPECT_EQ(player.Position(), 4000);
    EXPECT_EQ(jumps.count(), 0);

    // A start at the end plays nothing: ended at once.
    player.SetStartPos(kLength + 1);
    player.Play();
    EXPECT_EQ(player.State(), TPlayer::psEnded);
}

// A start pending at an open goes to the device with it, so that the device never stands at 0 to be
// moved at once; the player still says 0 until the Play that uses the start, which jumps there.
TEST(TPlayer, AStartPendingAtAnOpenGoesToTheDeviceWithIt)
{
    const struct {
        std::int32_t Start;
        std::int64_t DeviceAt;  // frames, which the fake counts as ms
        TPlayer::TPlayState AfterPlay;
    } rows[] = {
        {2000, 2000, TPlayer::psPlaying},
        {-5, 0, TPlayer::psPlaying},
        {kLength, kLength, TPlayer::psEnded},
        {kLength + 1, kLength, TPlayer::psEnded},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Start);
        fake::TOpener opener(kLength);
        TPlayer player(nullptr, std::ref(opener));
        QSignalSpy jumps(&player, &TPlayer::Jumped);
        player.SetStartPos(row.Start);
        player.Open("a.mp3");
        std::int64_t at = -1;
        ASSERT_EQ(opener.Last().Position(at), mci::meNone);
        EXPECT_EQ(at, row.DeviceAt);
        EXPECT_EQ(player.Position(), 0);
        EXPECT_EQ(jumps.count(), 0);
        player.Play();
        EXPECT_EQ(player.Position(), std::int32_t(row.DeviceAt));
        ASSERT_EQ(jumps.count(), 1);
        EXPECT_EQ(jumps.at(0).at(0).toInt(), std::max(row.Start, 0));
        EXPECT_EQ(player.State(), row.AfterPlay);
    }
}

TEST(TPlayer, AVolumeSetBeforeAnOpenIsTheNextFilesAndTheMixersIsHeard)
{
    fake::TOpener opener(kLength);
    TPlayer player(nullptr, std::ref(opener));
    EXPECT_EQ(player.Volume(), 1.0);
    player.SetVolume(1.5);
    EXPECT_EQ(player.Volume(), 1.0);  // clamped
    player.SetVolume(0.5);
    player.Open("a.mp3");
    EXPECT_EQ(opener.Last().Volume(), 0.5);

    QSignalSpy volumes(&player, &TPlayer::VolumeChanged);
    opener.Last().MixerSets(0.25);
    EXPECT_EQ(volumes.count(), 0) << "heard on the player's own thread, through its loop";
    Settle();
    ASSERT_EQ(volumes.count(), 1);
    EXPECT_EQ(volumes.at(0).at(0).toDouble(), 0.25);
    EXPECT_EQ(player.Volume(), 0.25);

    // A closed file's mixer is no longer the player's.
    opener.Last().MixerSets(0.75);
    player.Open("b.mp3");
    Settle();
    EXPECT_EQ(volumes.count(), 1);
    EXPECT_EQ(opener.Last().Volume(), 0.25);
}

} // namespace
