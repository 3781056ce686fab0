// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A private PulseAudio daemon for the tests that need a real sound server.

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TAudioOutput.h"

// Private sound servers for the tests that need a real one: this process's pulse output talks to
// it alone, and `parec -d null.monitor` records what reached its null sink "null".
extern char** environ;

// Runs a daemon of the test's own with its own environment, its stderr into log; 0 when it cannot
// be run. It dies with the test, even one that crashes; it holds nothing of the test's own output,
// which would keep CTest waiting for it.
inline pid_t SpawnDaemon(const char* const* argv, const char* const* envp, const std::filesystem::path& log)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int in = ::open("/dev/null", O_RDWR);
        const int err = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        ::dup2(in, 0);
        ::dup2(in, 1);
        ::dup2(err, 2);
        ::execvpe(argv[0], const_cast<char**>(argv), const_cast<char**>(envp));
        ::_exit(127);
    }
    return pid < 0 ? 0 : pid;
}

inline void KillDaemon(pid_t& pid)
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    pid = 0;
}

// Whether something listens on the socket, waiting up to 10 s.
inline bool WaitForSocket(const std::filesystem::path& socketPath)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
        const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        if (connected)
            return true;
        ::usleep(20000);
    }
    return false;
}

// Points this process's pulse output (and pactl, parec) at the server on socket, made in folder.
inline void UsePulseServer(const std::filesystem::path& folder, const std::filesystem::path& socketPath)
{
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "client.conf") << "autospawn = no\n";
    setenv("PULSE_SERVER", ("unix:" + socketPath.string()).c_str(), 1);
    setenv("PULSE_CLIENTCONFIG", (folder / "client.conf").c_str(), 1);
    mci::SetAudioOutput(mci::AudioOutputNamed("pulse"));
}

inline void ForgetPulseServer()
{
    unsetenv("PULSE_SERVER");
    unsetenv("PULSE_CLIENTCONFIG");
    mci::SetAudioOutput(nullptr);
}

// A PulseAudio daemon of the test's own, on a socket in a scratch folder, playing into a null sink
// that by default cannot rewind (as a server that has already mixed what it holds). Runs as root
// too: the daemon only warns about that.
class TPulseDaemon {
public:
    explicit TPulseDaemon(const std::filesystem::path& folder) : FFolder(folder), FSocket(folder / "native")
    {
        UsePulseServer(FFolder, FSocket);
    }
    TPulseDaemon(const TPulseDaemon&) = delete;
    TPulseDaemon& operator=(const TPulseDaemon&) = delete;
    ~TPulseDaemon()
    {
        Kill();
        ForgetPulseServer();
    }

    // False when the daemon does not answer (or cannot be run). `sink` is the null sink's own
    // arguments: by default it cannot rewind; "" gives PulseAudio's own null sink, which rewinds,
    // at its default latency.
    bool Start(const std::string& sink = "norewinds=1")
    {
        const std::string home = "HOME=" + FFolder.string();
        const std::string runtime = "XDG_RUNTIME_DIR=" + FFolder.string();
        const std::string pulseRuntime = "PULSE_RUNTIME_PATH=" + (FFolder / "runtime").string();
        const std::string native = "module-native-protocol-unix auth-anonymous=1 socket=" + FSocket.string();
        const std::string nullSink = "module-null-sink sink_name=null " + sink;
        const char* argv[] = {"pulseaudio", "-n", "--daemonize=no", "--system=false", "--exit-idle-time=-1",
                              "--use-pid-file=false", "--realtime=false", "--high-priority=false",
                              "--log-target=stderr", "-L", nullSink.c_str(), "-L", native.c_str(),
                              nullptr};
        const char* envp[] = {home.c_str(), runtime.c_str(), pulseRuntime.c_str(), "PATH=/usr/bin:/bin", nullptr};
        FPid = SpawnDaemon(argv, envp, FFolder / "daemon.log");
        return FPid > 0 && WaitForSocket(FSocket);
    }

    void Kill() { KillDaemon(FPid); }

    std::string Log() const
    {
        std::ifstream in(FFolder / "daemon.log", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    pid_t Pid() const { return FPid; }

private:
    std::filesystem::path FFolder;
    std::filesystem::path FSocket;
    pid_t FPid = 0;
};


// PipeWire as a GNOME desktop runs it (pipewire, wireplumber, pipewire-pulse), of the test's own:
// its own runtime folder and session bus, no system services, and a null sink "null" made the
// default through the pulse protocol. Start says why it cannot start.
class TPipeWireDaemon {
public:
    explicit TPipeWireDaemon(const std::filesystem::path& folder) : FFolder(folder), FSocket(folder / "pulse" / "native")
    {
        UsePulseServer(FFolder, FSocket);
    }
    TPipeWireDaemon(const TPipeWireDaemon&) = delete;
    TPipeWireDaemon& operator=(const TPipeWireDaemon&) = delete;
    ~TPipeWireDaemon()
    {
        for (pid_t& pid : FPids)
            KillDaemon(pid);
        ForgetPulseServer();
    }

    // "" once the null sink is the default, else why not.
    std::string Start()
    {
        for (const char* program : {"dbus-daemon", "pipewire", "wireplumber", "pipewire-pulse", "pactl"})
            if (std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) != 0)
                return std::string("needs ") + program + " (scripts/setup installs it)";
        const std::string bus = "unix:path=" + (FFolder / "bus").string();
        const std::string listen = "--address=" + bus;
        const char* busArgv[] = {"dbus-daemon", "--session", "--nofork", "--nopidfile", listen.c_str(), nullptr};
        const std::string home = "HOME=" + FFolder.string();
        const std::string runtime = "XDG_RUNTIME_DIR=" + FFolder.string();
        const std::string busVariable = "DBUS_SESSION_BUS_ADDRESS=" + bus;
        const char* envp[] = {home.c_str(), runtime.c_str(), busVariable.c_str(), "PATH=/usr/bin:/bin", nullptr};
        const std::filesystem::path log = FFolder / "daemon.log";
        FPids[0] = SpawnDaemon(busArgv, envp, log);
        if (!FPids[0] || !WaitForSocket(FFolder / "bus"))
            return "the session bus did not start";
        const char* pipewire[] = {"pipewire", nullptr};
        FPids[1] = SpawnDaemon(pipewire, envp, log);
        if (!FPids[1] || !WaitForSocket(FFolder / "pipewire-0"))
            return "pipewire did not start: " + Log();
        const char* wireplumber[] = {"wireplumber", nullptr};
        const char* pulse[] = {"pipewire-pulse", nullptr};
        FPids[2] = SpawnDaemon(wireplumber, envp, log);
        FPids[3] = SpawnDaemon(pulse, envp, log);
        if (!FPids[2] || !FPids[3] || !WaitForSocket(FSocket))
            return "pipewire-pulse did not start: " + Log();
        if (std::system("pactl load-module module-null-sink sink_name=null >/dev/null") != 0)
            return "no null sink: " + Log();
        // The session manager links a stream to the default sink once it has seen the sink.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::system("pactl set-default-sink null 2>/dev/null && "
                           "pactl get-default-sink 2>/dev/null | grep -qx null") != 0) {
            if (std::chrono::steady_clock::now() > deadline)
                return "the null sink did not become the default: " + Log();
            ::usleep(20000);
        }
        return "";
    }

    std::string Log() const
    {
        std::ifstream in(FFolder / "daemon.log", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::filesystem::path FFolder;
    std::filesystem::path FSocket;
    pid_t FPids[4] = {};  // bus, pipewire, wireplumber, pipewire-pulse
};

// Records what reaches the daemon's null sink (its monitor) into a file with parec, 44.1 kHz
// stereo signed 16-bit, until Stop. Only with the daemon's environment set (TPulseDaemon). The
// sink runs at the lowest latency its streams ask for, the recorder's included: a recorder asking
// for more than a player's stream leaves the sink as the player alone would have it, and Stop
// then loses up to that much of the end.
class TSinkRecorder {
public:
    explicit TSinkRecorder(const std::filesystem::path& file, int latencyMs = 5)
        : FFile(file), FLatency("--latency-msec=" + std::to_string(latencyMs))
    {
    }
    TSinkRecorder(const TSinkRecorder&) = delete;
    TSinkRecorder& operator=(const TSinkRecorder&) = delete;
    ~TSinkRecorder() { Stop(); }

    bool Start()
    {
        const char* argv[] = {"parec", "-d", "null.monitor", "--raw", "--format=s16le", "--rate=44100",
                              "--channels=2", FLatency.c_str(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, FFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int spawned = posix_spawnp(&FPid, "parec", &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            FPid = 0;
            return false;
        }
        // The null sink sounds silence while nothing plays: once some is in, nothing is missed.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::error_code error;
        while (std::filesystem::file_size(FFile, error) == 0 && std::chrono::steady_clock::now() < deadline)
            ::usleep(5000);
        return std::filesystem::file_size(FFile, error) > 0;
    }

    void Stop()
    {
        if (FPid <= 0)
            return;
        ::kill(FPid, SIGTERM);
        ::waitpid(FPid, nullptr, 0);
        FPid = 0;
    }

private:
    std::filesystem::path FFile;
    std::string FLatency;
    pid_t FPid = 0;
};

// Records what reaches the null sink as TSinkRecorder does, into memory, noting when each piece
// arrived: what the listener heard at a moment is what had arrived by then, a few ms late.
class TTimedRecorder {
public:
    using TClock = std::chrono::steady_clock;
    struct TArrival {
        TClock::time_point At;
        int64_t Frames;  // recorded by then
    };

    TTimedRecorder() = default;
    TTimedRecorder(const TTimedRecorder&) = delete;
    TTimedRecorder& operator=(const TTimedRecorder&) = delete;
    ~TTimedRecorder() { Stop(); }

    bool Start()
    {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0)
            return false;
        const char* argv[] = {"parec", "-d", "null.monitor", "--raw", "--format=s16le", "--rate=44100",
                              "--channels=2", "--latency-msec=5", nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int spawned = posix_spawnp(&FPid, "parec", &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (spawned != 0) {
            FPid = 0;
            ::close(out[0]);
            return false;
        }
        FReader = std::thread([this, fd = out[0]] {
            uint8_t chunk[1024];
            for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;) {
                const auto now = TClock::now();
                std::lock_guard lock(FMutex);
                FBytes.insert(FBytes.end(), chunk, chunk + n);
                FArrivals.push_back({now, int64_t(FBytes.size() / 4)});
            }
            ::close(fd);
        });
        // The null sink sounds silence while nothing plays: once some is in, nothing is missed.
        const auto deadline = TClock::now() + std::chrono::seconds(10);
        while (Frames() == 0 && TClock::now() < deadline)
            ::usleep(5000);
        return Frames() > 0;
    }

    // Ends the recording; also when the server died and took parec's stream with it.
    void Stop()
    {
        if (FPid > 0) {
            ::kill(FPid, SIGTERM);
            ::waitpid(FPid, nullptr, 0);
            FPid = 0;
        }
        if (FReader.joinable())
            FReader.join();
    }

    // Frames recorded so far (a moment's count, while recording).
    int64_t Frames() const
    {
        std::lock_guard lock(FMutex);
        return int64_t(FBytes.size() / 4);
    }
    // After Stop: the stereo samples, and when they came.
    std::vector<int16_t> Samples() const
    {
        std::lock_guard lock(FMutex);
        std::vector<int16_t> samples(FBytes.size() / 4 * 2);
        std::memcpy(samples.data(), FBytes.data(), samples.size() * 2);
        return samples;
    }
    std::vector<TArrival> Arrivals() const
    {
        std::lock_guard lock(FMutex);
        return FArrivals;
    }

private:
    pid_t FPid = 0;
    std::thread FReader;
    mutable std::mutex FMutex;
    std::vector<uint8_t> FBytes;
    std::vector<TArrival> FArrivals;
};

// Whether a program is on PATH, so a test without it can say why it skips.
inline bool OnPath(const std::string& program)
{
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}
