// Puts an axon's geometry back when the reallocation that follows a change of it throws before a
// new buffer is in place, so that geometry, buffer and weights keep agreeing. Nothing is caught:
// the exception goes on to the caller.
#pragma once

#include <cstdint>
#include <exception>

#include "components/Axon.h"

namespace vesk {

class GeometryRollback {
 public:
  // extra: one more geometry field of a subclass to put back, or null.
  explicit GeometryRollback(Axon& axon, int32_t* extra = nullptr)
      : axon_(axon),
        exceptions_(std::uncaught_exceptions()),
        bufferStart_(axon.bufferStart),
        rows_(axon.rows),
        columns_(axon.columns),
        peCount_(axon.peCount),
        activityLength_(axon.activityLength),
        historyLength_(axon.historyLength),
        taps_(axon.tapCount()),
        extra_(extra),
        extraValue_(extra != nullptr ? *extra : 0) {}
  GeometryRollback(const GeometryRollback&) = delete;
  GeometryRollback& operator=(const GeometryRollback&) = delete;
  ~GeometryRollback() {
    // A buffer that was replaced already matches the geometry now stored.
    if (std::uncaught_exceptions() <= exceptions_ || axon_.bufferStart != bufferStart_) return;
    axon_.rows = rows_;
    axon_.columns = columns_;
    axon_.peCount = peCount_;
    axon_.activityLength = activityLength_;
    axon_.historyLength = historyLength_;
    if (taps_ > 0) axon_.setTapsRaw(taps_);
    if (extra_ != nullptr) *extra_ = extraValue_;
  }

 private:
  Axon& axon_;
  int exceptions_;
  const double* bufferStart_;
  int32_t rows_, columns_, peCount_, activityLength_, historyLength_, taps_;
  int32_t* extra_;
  int32_t extraValue_;
};

}  // namespace vesk
