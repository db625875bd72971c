#include "audio/backend.h"

namespace tovrin {
namespace {
std::atomic<BackendKind> active{BackendKind::primary};
}

BackendKind activebackend() { return active.load(); }
void setactivebackend(BackendKind kind) { active.store(kind); }
const char* backendname(BackendKind kind) { return kind == BackendKind::primary ? "PortAudio" : "PulseAudio"; }

}  // namespace tovrin
