#include "packages/member_sink.h"

#include <atomic>

namespace qiv {

namespace {

// Set by each interpreter's start-up, read by every run: any thread.
std::atomic<const MemberSink *> installed{nullptr};

}  // namespace

const MemberSink *set_member_sink(const MemberSink *sink) { return installed.exchange(sink); }

const MemberSink *member_sink() { return installed.load(); }

}  // namespace qiv
