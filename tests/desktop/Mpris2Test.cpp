// SPDX-License-Identifier: GPL-3.0-or-later
// The media controls in this process: TMpris2 over a player on devices that move only when told
// (FakeDevice.h), served on a peer-to-peer D-Bus connection and called through it as the desktop
// calls them, so QtDBus's own dispatch, the adaptors and the signals are the program's.

#include <chrono>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusServer>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>

#include "FakeDevice.h"
#include "ModalWatcher.h"
#include "TApplication.h"
#include "TBook.h"
#include "TCommands.h"
#include "TMpris2.h"
#include "TPlayer.h"
#include "TSleepTimer.h"

namespace {

// Milliseconds, the unit of the player and its devices; positions on D-Bus are microseconds, so
// the end of a file is 60000000 there.
constexpr std::int32_t kLength = 60000;  // room for a skip forward and one back
const QString kPlayer = QString::fromLatin1(TMpris2::kPlayerInterface);

// What the object signals on the client's side, in order.
class TListener : public QObject {
    Q_OBJECT

public:
    // Grows until Signals() reads and empties it.
    std::vector<QDBusMessage> Heard;

public slots:
    // Takes the raw message, so that one slot serves signals with different arguments.
    void Hear(const QDBusMessage& message) { Heard.push_back(message); }
};

// Both ends of the connection live in this process and the object is served on the test's own
// thread, so the event loop must run for any call to be answered. Use Call() and what is built on
// it, never a blocking D-Bus call.
class Mpris2 : public testing::Test {
protected:
    void SetUp() override
    {
        FCommands.SetBook(&FBook);
        // The socket gets a free name in the test's own temporary directory, so no session bus is
        // needed and parallel runs do not collide.
        FServer = std::make_unique<QDBusServer>(QStringLiteral("unix:tmpdir=") + FDir.path());
        FCommands.SetSleepTimer(FSleep);
        FMpris = new TMpris2(FPlayer, FBook, FCommands,
                             {[this] { ++Raised; }, [this] { ++Quitted; },
                              [this](const std::exception& e) {
                                  // Notes the text before the application gets the exception, so a
                                  // test can check what the host was told apart from the box that
                                  // follows.
                                  Shown.push_back(ExceptionMessage(e));
                                  Application->ShowExceptionLater(e);
                              }});
        // Runs from the event loop once the server takes the client's connection. The object is
        // registered before FServed is set, so no call can go out before there is something to
        // answer it. ExportAdaptors serves the adaptors' interfaces and not the object's own
        // slots.
        QObject::connect(FServer.get(), &QDBusServer::newConnection, [this](const QDBusConnection& connection) {
            QDBusConnection(connection).registerObject(TMpris2::kObjectPath, FMpris, QDBusConnection::ExportAdaptors);
            // Kept because TearDown can close this end only by its name.
            FServerSide = connection.name();
            FServed = true;
        });
        // Connection names are shared by the whole process, so each test takes a new number.
        FName = QStringLiteral("mpris-test-") + QString::number(++FConnections);
        FClient = std::make_unique<QDBusConnection>(QDBusConnection::connectToPeer(FServer->address(), FName));
        // The server's side is set up in the loop, so the signals below are not connected until it
        // has run.
        ASSERT_TRUE(QTest::qWaitFor([this] { return FServed; }, 10000));
        // Each signal comes from its own interface. The name is a char pointer, so it is compared
        // as a std::string, by its text and not by its address.
        for (const char* name : {"PropertiesChanged", "Seeked", "SleepTimerFired"}) {
            const QString interface = name == std::string("Seeked")            ? kPlayer
                                      : name == std::string("SleepTimerFired") ? TMpris2::kOwnInterface
                                                                               : "org.freedesktop.DBus.Properties";
            // A peer-to-peer connection has no bus and so no service names: the service is left
            // empty here and in Call(). QtDBus connects by signal name at run time, which needs
            // the SLOT string.
            ASSERT_TRUE(FClient->connect(QString(), TMpris2::kObjectPath, interface, name, &FListener,
                                         SLOT(Hear(QDBusMessage))));
        }
    }

    void TearDown() override
    {
        // The client's handle goes first, because a connection is not closed while a
        // QDBusConnection still refers to it.
        FClient.reset();
        QDBusConnection::disconnectFromPeer(FName);
        QDBusConnection::disconnectFromPeer(FServerSide);
    }

    // The reply, or the error, once the loop has run meanwhile as the program's would.
    QDBusMessage Call(const QString& interface, const QString& member, const QVariantList& args = {})
    {
        QDBusMessage call = QDBusMessage::createMethodCall(QString(), TMpris2::kObjectPath, interface, member);
        call.setArguments(args);
        // Asynchronous, because the object that answers is on this thread: a blocking call would
        // stop the loop that has to deliver it.
        QDBusPendingCall pending = FClient->asyncCall(call, 10000);
        const QDeadlineTimer deadline(10000);
        while (!pending.isFinished() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        // EXPECT and not ASSERT, which cannot be used in a function that returns a value. After a
        // timeout the caller goes on and its own checks of the reply fail too.
        EXPECT_TRUE(pending.isFinished()) << member.toStdString();
        return pending.reply();
    }
    QDBusMessage Player(const QString& member, const QVariantList& args = {}) { return Call(kPlayer, member, args); }
    QVariant Property(const QString& name)
    {
        // Get returns the value wrapped in a D-Bus variant, which is taken off here. A reply
        // without arguments becomes an invalid QVariant, which reads as 0, false or an empty
        // string.
        const QDBusMessage reply = Call("org.freedesktop.DBus.Properties", "Get", {kPlayer, name});
        return reply.arguments().isEmpty() ? QVariant() : reply.arguments().at(0).value<QDBusVariant>().variant();
    }
    QString Status() { return Property("PlaybackStatus").toString(); }

    // The signals heard so far: PropertiesChanged as the names changed with the status
    // ("PlaybackStatus=Paused CanPlay ..."), Seeked as its position. A call's signals go out on
    // the turn of the loop after its reply; a signal comes before the reply sent after it, so two
    // round trips bring them all.
    std::vector<std::string> Signals()
    {
        // Reading the status is just a harmless round trip here; the value is not used.
        Status();
        Status();
        std::vector<std::string> out;
        for (const QDBusMessage& message : FListener.Heard) {
            if (message.member() == "Seeked") {
                out.push_back("Seeked " + std::to_string(message.arguments().at(0).toLongLong()));
                continue;
            }
            if (message.member() == "SleepTimerFired") {
                out.push_back("SleepTimerFired");
                continue;
            }
            // The arguments are the interface, the changed properties and the invalidated names;
            // only the changed ones are looked at.
            const QVariantMap changed = qdbus_cast<QVariantMap>(message.arguments().at(1));
            std::string line;
            // The map is sorted by key, so the names in a line are in alphabetical order whatever
            // order they changed in. Expected lines must be written that way.
            for (auto it = changed.begin(); it != changed.end(); ++it) {
                line += (line.empty() ? "" : " ") + it.key().toStdString();
                if (it.key() == "PlaybackStatus")
                    line += "=" + it.value().toString().toStdString();
            }
            out.push_back(line);
        }
        // Emptied so that the next call returns only what came since. Tests also call Signals()
        // and drop the result, to forget what their setting up caused.
        FListener.Heard.clear();
        return out;
    }

    // The identity that SetPosition must name. The map arrives still in D-Bus form, hence
    // qdbus_cast.
    QDBusObjectPath Track() { return qdbus_cast<QVariantMap>(Property("Metadata"))["mpris:trackid"].value<QDBusObjectPath>(); }

    // Passed to the player by reference, so that Last() here gives the very device the player is
    // using. It is declared before FPlayer, which must not outlive it.
    fake::TOpener FOpener{kLength};
    TPlayer FPlayer{nullptr, std::ref(FOpener), [](const String&) { return 0; }};
    TBookInfo FInfo;  // what the book reads of any file, set before it opens
    TBook FBook{FPlayer, [this](const String&) { return FInfo; }};
    // The window's open, which fails as OpenFails says.
    TCommands FCommands{FPlayer,
                        {[this](const String& name) {
                             // Recorded before the throw, so a failed open still shows which name
                             // was asked for.
                             Opened.push_back(name);
                             if (OpenFails)
                                 throw EMCIDeviceError(*OpenFails);
                         },
                         {}}};
    // The sleep timer's clock. It stands still until a test moves it, so no test waits in real
    // time for the timer to run out.
    std::chrono::steady_clock::time_point FNow{};
    TSleepTimer* FSleep = new TSleepTimer(FPlayer, [this] { return FNow; });
    TMpris2* FMpris = nullptr;
    std::vector<String> Opened;
    // Empty lets every open succeed; a text makes each one throw with that message.
    std::optional<String> OpenFails;
    std::vector<String> Shown;  // the failures the host was given to show
    int Raised = 0;
    int Quitted = 0;

private:
    // Declared before FServer, so the directory with the socket is removed only after the server
    // is gone.
    QTemporaryDir FDir;
    std::unique_ptr<QDBusServer> FServer;
    std::unique_ptr<QDBusConnection> FClient;
    QString FName;
    QString FServerSide;
    bool FServed = false;
    TListener FListener;
    // Static because the fixture is made anew for each test while connection names last for the
    // process.
    static inline int FConnections = 0;
};

// The values index kSetUpNames, so both lists must keep the same order.
enum TSetUp { suNothingOpen, suPlaying, suPaused, suStopped, suEnded };
const char* const kSetUpNames[] = {"nothing open", "playing", "paused", "stopped", "ended"};

// Each row builds its state directly on the player, then reads the status and sends the command
// over D-Bus, and checks both what the desktop sees and what the player did.
TEST_F(Mpris2, PlaybackStatusIsThePlayersStateAndEachCommandDrivesThePlayer)
{
    // The state is checked beside the status because the status alone cannot tell a pause from a
    // stop: psPaused and psStopped both read as "Paused".
    struct TRow {
        TSetUp setUp;
        const char* status;
        const char* command;
        const char* after;
        TPlayer::TPlayState state;
    };
    // Stopped keeps the place and plays on from it: Paused. Stopped is nothing open or the end.
    const TRow rows[] = {
        {suNothingOpen, "Stopped", "Play", "Stopped", TPlayer::psClosed},
        {suNothingOpen, "Stopped", "Pause", "Stopped", TPlayer::psClosed},
        {suNothingOpen, "Stopped", "PlayPause", "Stopped", TPlayer::psClosed},
        {suNothingOpen, "Stopped", "Stop", "Stopped", TPlayer::psClosed},
        {suPlaying, "Playing", "Play", "Playing", TPlayer::psPlaying},
        {suPlaying, "Playing", "Pause", "Paused", TPlayer::psPaused},
        {suPlaying, "Playing", "PlayPause", "Paused", TPlayer::psPaused},
        {suPlaying, "Playing", "Stop", "Paused", TPlayer::psStopped},
        {suPaused, "Paused", "Play", "Playing", TPlayer::psPlaying},
        {suPaused, "Paused", "Pause", "Paused", TPlayer::psPaused},
        {suPaused, "Paused", "PlayPause", "Playing", TPlayer::psPlaying},
        {suPaused, "Paused", "Stop", "Paused", TPlayer::psStopped},
        {suStopped, "Paused", "Play", "Playing", TPlayer::psPlaying},
        {suStopped, "Paused", "Pause", "Paused", TPlayer::psStopped},
        {suStopped, "Paused", "PlayPause", "Playing", TPlayer::psPlaying},
        {suStopped, "Paused", "Stop", "Paused", TPlayer::psStopped},
        {suEnded, "Stopped", "Play", "Playing", TPlayer::psPlaying},
        {suEnded, "Stopped", "Pause", "Stopped", TPlayer::psEnded},
        {suEnded, "Stopped", "PlayPause", "Playing", TPlayer::psPlaying},
        {suEnded, "Stopped", "Stop", "Stopped", TPlayer::psEnded},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(std::string(kSetUpNames[row.setUp]) + ", then " + row.command);
        // Every row starts from nothing open, so none depends on the row before it.
        FPlayer.Close();
        if (row.setUp != suNothingOpen) {
            FPlayer.Open("/music/a.mp3");
            FPlayer.Play();
            // A place that is neither the start nor the end, so that keeping it differs from
            // rewinding.
            FPlayer.Seek(3000);
            if (row.setUp == suPaused)
                FPlayer.Pause();
            if (row.setUp == suStopped)
                FPlayer.Stop();
            if (row.setUp == suEnded)
                FOpener.Last().RunToEnd();
        }
        EXPECT_EQ(Status(), row.status);
        for (const char* can : {"CanPlay", "CanGoNext", "CanGoPrevious"})
            EXPECT_EQ(Property(can).toBool(), row.setUp != suNothingOpen) << can;
        // A command that has nothing to act on, such as Play with no file open, still gets a plain
        // reply and not an error.
        const QDBusMessage reply = Player(row.command);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        EXPECT_EQ(Status(), row.after);
        EXPECT_EQ(FPlayer.State(), row.state);
        // Play at the end starts from the beginning; every other command keeps the place.
        const bool rewound = row.setUp == suEnded && row.state == TPlayer::psPlaying;
        // Nothing open is 0; Play or PlayPause from the end is 0; Pause or Stop at the end stays
        // at 60000; the rest stay at 3000.
        EXPECT_EQ(FPlayer.Position(), row.setUp == suNothingOpen ? 0 : rewound ? 0 : row.setUp == suEnded ? kLength : 3000);
    }
}

TEST_F(Mpris2, EachChangeIsSignalledOnceAndEveryJumpWhereItLanded)
{
    FPlayer.Open("/music/a.mp3");
    FPlayer.Play();  // one turn of the loop: one signal
    EXPECT_EQ(Signals(), (std::vector<std::string>{"CanGoNext CanGoPrevious CanPause CanPlay CanSeek Metadata PlaybackStatus=Playing"}));
    const QDBusObjectPath track = Track();

    // An empty heard means that the call must cause no signal at all. The position is in
    // milliseconds, while args and heard are in microseconds.
    struct TRow {
        const char* member;
        QVariantList args;
        std::vector<std::string> heard;
        std::int32_t position;
    };
    // Added as it is to a current position above 0, this offset would overflow. It must land on
    // the end, as any other seek past it.
    const qlonglong max = std::numeric_limits<qlonglong>::max();
    // Each row starts where the one before it left the player, so their order matters. SetPosition
    // to 4000400 lands on 4000 ms and is signalled as 4000000, without the part below a
    // millisecond. A position of -1, one microsecond past the end, or one for another track leaves
    // the place alone and sends nothing.
    const TRow rows[] = {
        {"Pause", {}, {"PlaybackStatus=Paused"}, 0},
        {"SetPosition", {QVariant::fromValue(track), qlonglong(4000400)}, {"Seeked 4000000"}, 4000},
        {"SetPosition", {QVariant::fromValue(track), qlonglong(-1)}, {}, 4000},
        {"SetPosition", {QVariant::fromValue(track), qlonglong(kLength) * 1000 + 1}, {}, 4000},
        {"SetPosition", {QVariant::fromValue(QDBusObjectPath("/org/tunorra/Tunorra/Track/0")), qlonglong(1000)}, {}, 4000},
        {"Seek", {qlonglong(-5000000)}, {"Seeked 0"}, 0},
        {"Seek", {qlonglong(2500000)}, {"Seeked 2500000"}, 2500},
        // The skips: back 10 s at most to the start, forward 30 s, past the end to the end as
        // a play that ran out.
        {"Previous", {}, {"Seeked 0"}, 0},
        {"Next", {}, {"Seeked 30000000"}, 30000},
        {"Previous", {}, {"Seeked 20000000"}, 20000},
        {"SetPosition", {QVariant::fromValue(track), qlonglong(45000000)}, {"Seeked 45000000"}, 45000},
        {"Next", {}, {"PlaybackStatus=Stopped", "Seeked 60000000"}, kLength},
        {"Next", {}, {"Seeked 60000000"}, kLength},
        {"Previous", {}, {"PlaybackStatus=Paused", "Seeked 50000000"}, 50000},
        {"SetPosition", {QVariant::fromValue(track), qlonglong(2500000)}, {"Seeked 2500000"}, 2500},
        {"Play", {}, {"PlaybackStatus=Playing"}, 2500},
        {"Next", {}, {"Seeked 32500000"}, 32500},
        {"Previous", {}, {"Seeked 22500000"}, 22500},
        {"Seek", {max}, {"PlaybackStatus=Stopped", "Seeked 60000000"}, kLength},
        // Play at the end: from the beginning, a jump too.
        {"Play", {}, {"PlaybackStatus=Playing", "Seeked 0"}, 0},
        {"Stop", {}, {"PlaybackStatus=Paused"}, 0},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(std::string(row.member) + " " + QVariant(row.args).toString().toStdString());
        const QDBusMessage reply = Player(row.member, row.args);
        // A position that is ignored is not an error for the caller.
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        EXPECT_EQ(Signals(), row.heard);
        EXPECT_EQ(FPlayer.Position(), row.position);
    }

    // The play runs to its end by itself; then another file: a new track.
    FPlayer.Play();
    FOpener.Last().RunToEnd();
    // The start and the end arrive as two signals, not merged as the open and play above. An end
    // reached by playing is not a jump, so there is no Seeked, unlike Next past the end.
    EXPECT_EQ(Signals(), (std::vector<std::string>{"PlaybackStatus=Playing", "PlaybackStatus=Stopped"}));
    // Opened and standing at its start: Play plays from there.
    FPlayer.Open("/music/b.mp3");
    // The Can properties are missing because a file was already open and they did not change.
    EXPECT_EQ(Signals(), (std::vector<std::string>{"Metadata PlaybackStatus=Paused"}));
    EXPECT_NE(Track(), track);
    EXPECT_EQ(qdbus_cast<QVariantMap>(Property("Metadata"))["xesam:url"].toString(), "file:///music/b.mp3");
    // The same file again is a new track too: a SetPosition for the old one is stale.
    const QDBusObjectPath before = Track();
    FPlayer.Open("/music/b.mp3");
    // The status was already Paused, so the new track is the only change.
    EXPECT_EQ(Signals(), (std::vector<std::string>{"Metadata"}));
    EXPECT_NE(Track(), before);
    FPlayer.Close();
    EXPECT_EQ(Signals(), (std::vector<std::string>{"CanGoNext CanGoPrevious CanPause CanPlay CanSeek Metadata PlaybackStatus=Stopped"}));
}

TEST_F(Mpris2, OpenUriHandsTheHostExactlyTheBytesAndRefusesWhatTheRuleRefuses)
{
    // No error means that a plain reply is expected; no opened name means that the host must not
    // be called.
    struct TRow {
        const char* uri;
        std::optional<QDBusError::ErrorType> error;
        std::optional<String> opened;
    };
    // %FF is not valid UTF-8 and must still arrive as that single byte. A NUL cannot be part of a
    // file name, so %00 is a bad argument, while another scheme is well formed but not supported.
    const TRow rows[] = {
        {"file:///music/Talk%20%FF.mp3", {}, "/music/Talk \xff.mp3"},
        {"file://localhost/music/a.bmk", {}, "/music/a.bmk"},
        {"file:///music/a.mp3%00.mp3", QDBusError::InvalidArgs, {}},
        {"http://example.org/a.mp3", QDBusError::NotSupported, {}},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.uri);
        Opened.clear();
        const QDBusMessage reply = Player("OpenUri", {QString::fromLatin1(row.uri)});
        EXPECT_EQ(reply.type(), row.error ? QDBusMessage::ErrorMessage : QDBusMessage::ReplyMessage);
        if (row.error) {
            EXPECT_EQ(reply.errorName(), QDBusError::errorString(*row.error));
        }
        EXPECT_EQ(Opened, row.opened ? std::vector<String>{*row.opened} : std::vector<String>{});
    }
    EXPECT_FALSE(FPlayer.IsOpen()) << "the host opens, not the media controls";

    // The window could not open it: the caller hears why, and then the application's box says it.
    OpenFails = "The file is not an MPEG audio file";
    QString box;
    QString boxTitle;
    // In place before the call, since the box opens from the event loop. It notes the box's text
    // and closes it; left open, the modal box would hold the test up.
    TModalAnswers answers({[&](QWidget* modal) {
        if (auto* message = qobject_cast<QMessageBox*>(modal)) {
            box = message->text();
            boxTitle = message->windowTitle();
        }
        modal->close();
    }});
    const QDBusMessage failed = Player("OpenUri", {QStringLiteral("file:///music/a.txt")});
    // A failure to open has its own error name, apart from those for a URI that was refused.
    EXPECT_EQ(failed.errorName(), TMpris2::kFailedError);
    EXPECT_EQ(failed.errorMessage(), "The file is not an MPEG audio file");
    EXPECT_EQ(Opened, std::vector<String>{"/music/a.txt"});
    EXPECT_EQ(Shown, std::vector<String>{"The file is not an MPEG audio file"});
    // The box may come after the reply, so the loop is run until it has been answered.
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.Done(); }, 5000));
    // The box ends the sentence with a full stop that the exception's text and the D-Bus error do
    // not have.
    EXPECT_EQ(box, "The file is not an MPEG audio file.");
    EXPECT_EQ(boxTitle.toStdString(), Application->Title());

    // The host's callbacks here only count, so Quit does not end the test program.
    EXPECT_EQ(Call(TMpris2::kRootInterface, "Raise").type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(Call(TMpris2::kRootInterface, "Quit").type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(Raised, 1);
    EXPECT_EQ(Quitted, 1);
}

// In a chapter the desktop shows the chapter as the title and the book as the album, and hears of
// each boundary as the sound reaches it; the chapter keys are the player's own calls, and MPRIS's
// Next and Previous stay the skips.
TEST_F(Mpris2, TheChapterHeardIsTheTitleAndTheChapterKeysAreThePlayersOwn)
{
    // Three chapters, starting at 0, 20000 and 40000 ms. The last has no name and is shown by its
    // number, as "Chapter 3". The series is not shown while there are chapters; it is the album of
    // the plain book further down.
    FInfo = {"The Book", {"Ann Reader"}, {}, "The Series", 0, "", {{0, "One"}, {20000, "Two"}, {40000, ""}}};
    FPlayer.Open("/books/a.mp3");
    // The book may be read after Open has returned, and its chapters are not there until then.
    ASSERT_TRUE(QTest::qWaitFor([this] { return FBook.IsRead(); }, 5000));
    const auto shown = [this] {
        const QVariantMap metadata = qdbus_cast<QVariantMap>(Property("Metadata"));
        return (metadata["xesam:title"].toString() + " / " + metadata["xesam:album"].toString()).toStdString();
    };
    EXPECT_EQ(shown(), "One / The Book");
    FPlayer.Play();
    // Drops the signals of opening and playing, so that the next one heard is the boundary's.
    Signals();
    // Lands exactly on the start of the second chapter, which already counts as being in it.
    FOpener.Last().Advance(20000);
    QElapsedTimer heard;
    heard.start();
    std::vector<std::string> boundary;
    // Asks again until something is heard, and keeps that first batch for the check below, since
    // reading the signals empties the list.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !(boundary = Signals()).empty(); }, 5000));
    EXPECT_LE(heard.elapsed(), 150) << "ms from the boundary heard to the desktop hearing of it";
    // A chapter reached by playing on changes the metadata but is no jump, so no Seeked comes with
    // it.
    EXPECT_EQ(boundary, std::vector<std::string>{"Metadata"});
    EXPECT_EQ(shown(), "Two / The Book");

    struct TRow {
        const char* member;
        std::vector<std::string> heard;
        std::int32_t position;
        const char* shown;
    };
    // The rows go on from each other, starting at 20000. Metadata is signalled only when the
    // chapter changes: Next from 20000 to 50000 enters the third, while Previous from there to
    // 40000 is still in it. At a chapter's very start PreviousChapter goes to the one before, from
    // 40000 to 20000.
    const TRow rows[] = {
        {"NextChapter", {"Metadata", "Seeked 40000000"}, 40000, "Chapter 3 / The Book"},
        {"NextChapter", {}, 40000, "Chapter 3 / The Book"},  // the last
        {"PreviousChapter", {"Metadata", "Seeked 20000000"}, 20000, "Two / The Book"},
        {"Next", {"Metadata", "Seeked 50000000"}, 50000, "Chapter 3 / The Book"},
        {"Previous", {"Seeked 40000000"}, 40000, "Chapter 3 / The Book"},
        {"PreviousChapter", {"Metadata", "Seeked 20000000"}, 20000, "Two / The Book"},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.member);
        // The chapter commands are not part of MPRIS and are called on the program's own
        // interface.
        const QString interface = QString(row.member).endsWith("Chapter") ? TMpris2::kOwnInterface : kPlayer;
        const QDBusMessage reply = Call(interface, row.member);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        EXPECT_EQ(Signals(), row.heard);
        // Exact although the player is playing, because the device moves only when told.
        EXPECT_EQ(FPlayer.Position(), row.position);
        EXPECT_EQ(shown(), row.shown);
    }

    // A book without chapters: its own title and album, and the chapter keys do nothing.
    FInfo = {"Plain", {}, {}, "The Series", 0, "", {}};
    FPlayer.Open("/books/b.mp3");
    ASSERT_TRUE(QTest::qWaitFor([this] { return FBook.IsRead(); }, 5000));
    // Away from both ends, so that a move in either direction would show.
    FPlayer.Seek(30000);
    Signals();
    // The commands succeed and do nothing; they are not refused.
    for (const char* member : {"NextChapter", "PreviousChapter"})
        EXPECT_EQ(Call(TMpris2::kOwnInterface, member).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(Signals(), std::vector<std::string>{});
    EXPECT_EQ(FPlayer.Position(), 30000);
    EXPECT_EQ(shown(), "Plain / The Series");
}

// A shortcut or a script sets the timer, reads what is left and hears when it fired; the desktop's
// controls show the pause it made.
TEST_F(Mpris2, TheSleepTimerIsSetReadAndHeardFiringOnThePlayersOwnInterface)
{
    const QString own = QString::fromLatin1(TMpris2::kOwnInterface);
    // Milliseconds left, or -1 when the timer is off. A reply without a number reads as 0, so it
    // cannot pass for off.
    const auto left = [&] { return Call(own, "SleepTimerLeft").arguments().value(0).toLongLong(); };
    const QString invalid = QDBusError::errorString(QDBusError::InvalidArgs);
    const QString notSupported = QDBusError::errorString(QDBusError::NotSupported);
    EXPECT_EQ(left(), -1);
    // NaN compares false with everything, so a check that looks only for too small or too large
    // would let it through.
    for (const double minutes : {-1.0, std::nan(""), TSleepTimer::MaxMinutes + 1}) {
        SCOPED_TRACE(minutes);
        EXPECT_EQ(Call(own, "SetSleepTimer", {minutes}).errorName(), invalid);
    }
    // The refused values have not started the timer.
    EXPECT_EQ(left(), -1);
    EXPECT_EQ(Call(own, "SetSleepTimer", {0.25}).type(), QDBusMessage::ReplyMessage);
    // A quarter of a minute is 15 s.
    EXPECT_EQ(left(), 15000);
    EXPECT_EQ(Call(own, "SetSleepTimer", {0.0}).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(left(), -1) << "0 is off";
    EXPECT_EQ(Call(own, "SleepAtEndOfChapter").errorName(), notSupported) << "no chapters";
    FPlayer.Open("/music/a.mp3");
    // Stands in for a book with chapters ending at 30000 and 60000 ms. From position 0 that leaves
    // 30000.
    FSleep->SetChapterEnd([](std::int32_t ms) { return std::optional<std::int32_t>(ms < 30000 ? 30000 : kLength); });
    EXPECT_EQ(Call(own, "SleepAtEndOfChapter").type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(left(), 30000);

    FPlayer.Play();
    Signals();
    // Replaces the timer for the chapter's end: 0.2 minutes is 12 s.
    EXPECT_EQ(Call(own, "SetSleepTimer", {0.2}).type(), QDBusMessage::ReplyMessage);
    // At most 1200 steps of 10 ms, just the 12 s set. The clock and the device move together, and
    // the timer then looks at both; the loop ends early once the player has paused.
    for (int i = 0; i < 1200 && FPlayer.IsPlaying(); ++i) {
        FNow += std::chrono::milliseconds(10);
        FOpener.Last().Advance(10);
        FSleep->Update();
    }
    EXPECT_EQ(FPlayer.State(), TPlayer::psPaused);
    // After 12 s of play the place is 2 s: the timer's pause goes 10 s back, and the desktop hears
    // of that as a jump.
    EXPECT_EQ(Signals(), (std::vector<std::string>{"SleepTimerFired", "PlaybackStatus=Paused", "Seeked 2000000"}));
    EXPECT_EQ(left(), -1);

    // With no timer to drive, even a valid number of minutes is refused as not supported.
    FCommands.SetSleepTimer(nullptr);
    EXPECT_EQ(Call(own, "SetSleepTimer", {1.0}).errorName(), notSupported);
}

TEST_F(Mpris2, AVolumeOfAnotherTypeIsRefusedAndOneThatIsADoubleIsThePlayers)
{
    // The value is wrapped in a D-Bus variant, so the type given here is the type that arrives.
    const auto set = [&](const QVariant& value) {
        return Call("org.freedesktop.DBus.Properties", "Set", {kPlayer, "Volume", QVariant::fromValue(QDBusVariant(value))});
    };
    // A QVariant would convert each of these to a double without complaint, so the refusal has to
    // go by the type.
    for (const QVariant& value : {QVariant(QStringLiteral("0.5")), QVariant(1), QVariant(true)}) {
        SCOPED_TRACE(value.typeName());
        const QDBusMessage reply = set(value);
        EXPECT_EQ(reply.errorName(), QDBusError::errorString(QDBusError::InvalidArgs));
        EXPECT_EQ(FPlayer.Volume(), 1.0);
    }
    EXPECT_EQ(set(0.5).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(FPlayer.Volume(), 0.5);
    EXPECT_EQ(Property("Volume").toDouble(), 0.5);
    FPlayer.Open("/music/a.mp3");
    // Set while nothing was open, the volume still reaches a device opened later.
    EXPECT_EQ(FOpener.Last().Volume(), 0.5);
}

// Rate is the player's speed: clamped to its range, signalled when it changes, 0 a pause that
// leaves the speed; the position stays in the book's time.
TEST_F(Mpris2, TheRateIsTheSpeedClampedSignalledAndZeroPauses)
{
    const auto set = [&](double value) {
        return Call("org.freedesktop.DBus.Properties", "Set", {kPlayer, "Rate", QVariant::fromValue(QDBusVariant(value))});
    };
    EXPECT_EQ(Property("MinimumRate").toDouble(), 0.5);
    EXPECT_EQ(Property("MaximumRate").toDouble(), 3.0);
    EXPECT_EQ(Property("Rate").toDouble(), 1.0);
    FPlayer.Open("/music/a.mp3");
    FPlayer.Play();
    Signals();
    // Each value asked for, with the speed it must give: 7 is cut to 3, and 0.1 and -2 are raised
    // to 0.5. Only exactly 0 means a pause.
    const struct {
        double set;
        double rate;
    } rows[] = {{1.5, 1.5}, {7.0, 3.0}, {0.1, 0.5}, {-2.0, 0.5}, {2.0, 2.0}};
    for (const auto& row : rows) {
        EXPECT_EQ(set(row.set).type(), QDBusMessage::ReplyMessage) << row.set;
        EXPECT_EQ(Property("Rate").toDouble(), row.rate) << row.set;
        EXPECT_EQ(FOpener.Last().Speed, row.rate) << row.set;
    }
    // Five values but four signals: -2 follows 0.5 and is clamped to 0.5 again.
    EXPECT_EQ(Signals(), (std::vector<std::string>{"Rate", "Rate", "Rate", "Rate"})) << "-2 changed nothing";
    FOpener.Last().Advance(4000);
    // At speed 2, 4000 ms of the book still count as 4 s; the position is not divided by the
    // speed.
    EXPECT_EQ(Property("Position").toLongLong(), 4000000);
    EXPECT_EQ(set(0.0).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(FPlayer.State(), TPlayer::psPaused);
    EXPECT_EQ(Property("Rate").toDouble(), 2.0);
    FPlayer.SetSpeed(1.0);
}

} // namespace

#include "Mpris2Test.moc"
