// A private D-Bus session bus for the program under test, stopped with all it started.
#include "support/SessionBus.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/Processes.h"

namespace hamonera::test {

namespace {

// The live (not yet reaped, not zombie) processes whose process group is `group`.
int LiveMembers(pid_t group) {
    int n = 0;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        return 0;
    }
    while (dirent* entry = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0') {
            continue;
        }
        std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
        std::string line;
        std::getline(stat, line);
        // pid (comm) state ppid pgrp ...; comm may hold spaces, so read after its last ')'.
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        std::istringstream rest(line.substr(close + 1));
        char state = 0;
        long ppid = 0;
        long pgrp = 0;
        rest >> state >> ppid >> pgrp;
        if (pgrp == group && state != 'Z' && state != 'X') {
            ++n;
        }
    }
    closedir(proc);
    return n;
}

}  // namespace

struct SessionBus::Processes {
    TempFolder folder;
    ChildProcess daemon;
};

SessionBus::SessionBus() : processes_(std::make_unique<Processes>()) {}

SessionBus::~SessionBus() {
    stop();
}

bool SessionBus::running() {
    return processes_->daemon.running();
}

bool SessionBus::start(const Environment& extra) {
    stop();
    if (!processes_->folder.ok()) {
        return false;
    }
    const std::string socket = processes_->folder.path() + "/session-bus";
    Environment env = extra;
    // The services it starts keep their files in the bus's folder.
    env.emplace_back("HOME", processes_->folder.path());
    env.emplace_back("XDG_RUNTIME_DIR", processes_->folder.path());
    // setsid runs dbus-daemon in this same process, as the leader of a new group that the
    // services it starts join.
    if (!processes_->daemon.start({"setsid", "dbus-daemon", "--session", "--nofork", "--nopidfile",
                                   "--address=unix:path=" + socket},
                                  env, processes_->folder.path() + "/dbus-daemon.log")) {
        return false;
    }
    group_ = processes_->daemon.pid();
    stopped_ = false;
    for (int i = 0; i < 500 && processes_->daemon.running(); ++i) {
        if (SocketTakesConnections(socket)) {
            listening_ = true;
            return true;
        }
        SleepMs(10);
    }
    stop();
    return false;
}

void SessionBus::stop(std::chrono::milliseconds grace) {
    listening_ = false;
    if (group_ <= 0 || stopped_) {
        return;
    }
    stopped_ = true;
    kill(-group_, SIGTERM);
    processes_->daemon.stop(grace);
    const std::int64_t until = NowNanoseconds() + grace.count() * 1'000'000;
    while (LiveMembers(group_) > 0 && NowNanoseconds() < until) {
        SleepMs(10);
    }
    kill(-group_, SIGKILL);
    for (int i = 0; i < 200 && LiveMembers(group_) > 0; ++i) {
        SleepMs(10);
    }
}

std::pair<std::string, std::string> SessionBus::clientVariable() const {
    const std::string folder =
        processes_->folder.ok() ? processes_->folder.path() : std::string("/nonexistent");
    const std::string socket = folder + (listening_ ? "/session-bus" : "/no-session-bus");
    return {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + socket};
}

int SessionBus::processesLeft() const {
    return group_ > 0 ? LiveMembers(group_) : 0;
}

}  // namespace hamonera::test
