/*
 * Runs a private libpulse main loop on the calling thread until the server has described itself,
 * the connection fails or time runs out. Callbacks run only inside the loop's dispatch step, so
 * the result can live on the stack without a lock.
 */
#include "sound/PulseServerProbe.h"

#include <poll.h>
#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/operation.h>

#include <string>

namespace hamonera {

namespace {

struct Probe {
    // Set even when the reply carries no server info; the name then stays empty.
    bool answered = false;
    std::string name;
};

}  // namespace

PulseServerKind AskPulseServer(std::chrono::milliseconds timeout) {
    pa_mainloop* loop = pa_mainloop_new();
    if (loop == nullptr) {
        return PulseServerKind::None;
    }
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "Hamonera");
    Probe probe;
    if (context != nullptr &&
        pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        const auto until = std::chrono::steady_clock::now() + timeout;
        pa_operation* info = nullptr;
        while (!probe.answered) {
            const pa_context_state_t state = pa_context_get_state(context);
            if (!PA_CONTEXT_IS_GOOD(state)) {
                break;
            }
            // A non-null operation marks the query as sent, so later rounds don't send it again.
            if (state == PA_CONTEXT_READY && info == nullptr) {
                info = pa_context_get_server_info(
                    context,
                    [](pa_context*, const pa_server_info* server, void* data) {
                        auto* p = static_cast<Probe*>(data);
                        p->answered = true;
                        if (server != nullptr && server->server_name != nullptr) {
                            p->name = server->server_name;
                        }
                    },
                    &probe);
                if (info == nullptr) {
                    break;
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
                until - std::chrono::steady_clock::now());
            // Checked first because a negative timeout would make the poll wait without limit.
            // With 500 ms allowed and 20 ms gone, 480000 microseconds are passed on.
            if (left.count() <= 0 ||
                pa_mainloop_prepare(loop, static_cast<int>(left.count())) < 0 ||
                pa_mainloop_poll(loop) < 0 || pa_mainloop_dispatch(loop) < 0) {
                break;
            }
        }
        // Cancelled so that no late reply can write to the local probe.
        if (info != nullptr) {
            pa_operation_cancel(info);
            pa_operation_unref(info);
        }
        pa_context_disconnect(context);
    }
    if (context != nullptr) {
        pa_context_unref(context);
    }
    // Freed last, since the context uses this loop's API.
    pa_mainloop_free(loop);
    return probe.answered ? KindOfPulseServer(probe.name.c_str()) : PulseServerKind::None;
}

}  // namespace hamonera
