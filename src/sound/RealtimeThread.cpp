#include "sound/RealtimeThread.h"

#include <dbus/dbus.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace hamonera {

namespace {

// Below the sound server's own threads (PulseAudio and PipeWire take 5 to 20 by default): the
// server mixes first, then we render.
constexpr int kPriority = 3;

// RealtimeKit hands out real-time scheduling only to processes that bound their real-time CPU
// time, so that a runaway thread cannot freeze the machine: past this much CPU without sleeping
// the kernel sends SIGXCPU. The audio thread sleeps between every request of the server.
constexpr rlim_t kRealtimeCpuMicroseconds = 200'000;

constexpr int kRtKitTimeoutMs = 250;

bool SetFifo() {
    sched_param param{};
    param.sched_priority = kPriority;
    return pthread_setschedparam(pthread_self(), SCHED_FIFO | SCHED_RESET_ON_FORK, &param) == 0;
}

bool SystemBusExists() {
    if (std::getenv("DBUS_SYSTEM_BUS_ADDRESS") != nullptr) {
        return true;
    }
    std::error_code error;
    return std::filesystem::exists("/run/dbus/system_bus_socket", error) ||
           std::filesystem::exists("/var/run/dbus/system_bus_socket", error);
}

bool AskRtKit() {
    if (!SystemBusExists()) {
        return false;
    }
    rlimit limit{};
    if (getrlimit(RLIMIT_RTTIME, &limit) != 0) {
        return false;
    }
    if (limit.rlim_max == RLIM_INFINITY || limit.rlim_max > kRealtimeCpuMicroseconds) {
        limit.rlim_max = kRealtimeCpuMicroseconds;
    }
    limit.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_RTTIME, &limit) != 0) {
        return false;
    }
    dbus_threads_init_default();
    DBusError error;
    dbus_error_init(&error);
    // A private connection to the system bus: libdbus never starts a bus of its own for it.
    DBusConnection* bus = dbus_bus_get_private(DBUS_BUS_SYSTEM, &error);
    if (bus == nullptr) {
        dbus_error_free(&error);
        return false;
    }
    dbus_connection_set_exit_on_disconnect(bus, FALSE);
    bool granted = false;
    DBusMessage* call = dbus_message_new_method_call(
        "org.freedesktop.RealtimeKit1", "/org/freedesktop/RealtimeKit1",
        "org.freedesktop.RealtimeKit1", "MakeThreadRealtime");
    dbus_uint64_t thread = static_cast<dbus_uint64_t>(syscall(SYS_gettid));
    dbus_uint32_t priority = kPriority;
    if (call != nullptr &&
        dbus_message_append_args(call, DBUS_TYPE_UINT64, &thread, DBUS_TYPE_UINT32, &priority,
                                 DBUS_TYPE_INVALID)) {
        DBusMessage* reply =
            dbus_connection_send_with_reply_and_block(bus, call, kRtKitTimeoutMs, &error);
        if (reply != nullptr) {
            granted = dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_METHOD_RETURN;
            dbus_message_unref(reply);
        }
    }
    if (call != nullptr) {
        dbus_message_unref(call);
    }
    dbus_error_free(&error);
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
    return granted;
}

}  // namespace

RealtimeGrant MakeThisThreadRealtime() {
    if (SetFifo()) {
        return RealtimeGrant::SchedFifo;
    }
    if (AskRtKit()) {
        return RealtimeGrant::RtKit;
    }
    return RealtimeGrant::None;
}

bool ThisThreadRunsRealtime() {
    return ThisThreadRealtimePolicy() != RealtimeGrant::None;
}

RealtimeGrant ThisThreadRealtimePolicy() {
    // The policy comes back with SCHED_RESET_ON_FORK added where the thread has that flag.
    switch (sched_getscheduler(0) & ~SCHED_RESET_ON_FORK) {
        case SCHED_FIFO:
            return RealtimeGrant::SchedFifo;
        case SCHED_RR:
            return RealtimeGrant::SchedRr;
        default:
            return RealtimeGrant::None;
    }
}

const char* RealtimeGrantName(RealtimeGrant grant) {
    switch (grant) {
        case RealtimeGrant::SchedFifo:
            return "SCHED_FIFO";
        case RealtimeGrant::RtKit:
            return "RealtimeKit";
        case RealtimeGrant::SchedRr:
            return "SCHED_RR";
        case RealtimeGrant::None:
            break;
    }
    return "none";
}

}  // namespace hamonera
