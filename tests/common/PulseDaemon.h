// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A private PulseAudio daemon for the tests that need a real sound server.

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <fcntl.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

// A PulseAudio daemon of the test's own, on a socket in a scratch folder, playing into a null sink
// "null" that cannot rewind (as a server that has already mixed what it holds): this process's
// pulse output talks to it alone, and `parec -d null.monitor` records what reached the sink. Runs
// as root too: the daemon only warns about that.
extern char** environ;

class TPulseDaemon {
public:
    explicit TPulseDaemon(const std::filesystem::path& folder) : FFolder(folder), FSocket(folder / "native")
    {
        std::filesystem::create_directories(FFolder);
        std::ofstream(FFolder / "client.conf") << "autospawn = no\n";
        setenv("PULSE_SERVER", ("unix:" + FSocket.string()).c_str(), 1);
        setenv("PULSE_CLIENTCONFIG", (FFolder / "client.conf").c_str(), 1);
        setenv("QUILLO_AUDIO", "pulse", 1);
    }
    TPulseDaemon(const TPulseDaemon&) = delete;
    TPulseDaemon& operator=(const TPulseDaemon&) = delete;
    ~TPulseDaemon()
    {
        Kill();
        unsetenv("PULSE_SERVER");
        unsetenv("PULSE_CLIENTCONFIG");
        unsetenv("QUILLO_AUDIO");
    }

    // False when the daemon does not answer (or cannot be run).
    bool Start()
    {
        const std::string home = "HOME=" + FFolder.string();
        const std::string runtime = "XDG_RUNTIME_DIR=" + FFolder.string();
        const std::string pulseRuntime = "PULSE_RUNTIME_PATH=" + (FFolder / "runtime").string();
        const std::string native = "module-native-protocol-unix auth-anonymous=1 socket=" + FSocket.string();
        const char* argv[] = {"pulseaudio", "-n", "--daemonize=no", "--system=false", "--exit-idle-time=-1",
                              "--use-pid-file=false", "--realtime=false", "--high-priority=false",
                              "--log-target=stderr", "-L", "module-null-sink sink_name=null norewinds=1", "-L", native.c_str(),
                              nullptr};
        const char* envp[] = {home.c_str(), runtime.c_str(), pulseRuntime.c_str(), "PATH=/usr/bin:/bin", nullptr};
        const std::string log = (FFolder / "daemon.log").string();
        FPid = ::fork();
        if (FPid == 0) {
            // The daemon dies with the test, even one that crashes; it holds nothing of the test's
            // own output, which would keep CTest waiting for it.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            const int in = ::open("/dev/null", O_RDWR);
            const int err = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            ::dup2(in, 0);
            ::dup2(in, 1);
            ::dup2(err, 2);
            ::execvpe("pulseaudio", const_cast<char**>(argv), const_cast<char**>(envp));
            ::_exit(127);
        }
        if (FPid < 0) {
            FPid = 0;
            return false;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            if (Answers())
                return true;
            ::usleep(20000);
        }
        return false;
    }

    void Kill()
    {
        if (FPid <= 0)
            return;
        ::kill(FPid, SIGKILL);
        ::waitpid(FPid, nullptr, 0);
        FPid = 0;
    }

    std::string Log() const
    {
        std::ifstream in(FFolder / "daemon.log", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    pid_t Pid() const { return FPid; }

private:
    bool Answers() const
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", FSocket.c_str());
        const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        return connected;
    }

    std::filesystem::path FFolder;
    std::filesystem::path FSocket;
    pid_t FPid = 0;
};


// Records what reaches the daemon's null sink (its monitor) into a file with parec, 44.1 kHz
// stereo signed 16-bit, until Stop. Only with the daemon's environment set (TPulseDaemon).
class TSinkRecorder {
public:
    explicit TSinkRecorder(const std::filesystem::path& file) : FFile(file) {}
    TSinkRecorder(const TSinkRecorder&) = delete;
    TSinkRecorder& operator=(const TSinkRecorder&) = delete;
    ~TSinkRecorder() { Stop(); }

    bool Start()
    {
        const char* argv[] = {"parec", "-d", "null.monitor", "--raw", "--format=s16le", "--rate=44100",
                              "--channels=2", "--latency-msec=5", nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, FFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int spawned = posix_spawnp(&FPid, "parec", &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0)
            FPid = 0;
        return spawned == 0;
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
    pid_t FPid = 0;
};

// Whether a program is on PATH, so a test without it can say why it skips.
inline bool OnPath(const std::string& program)
{
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}
