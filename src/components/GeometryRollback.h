// Puts an axon's geometry back when the reallocation that follows a change of it throws before a
// new buffer is in place, so that geometry, buffer and weights keep agreeing. Nothing is caught:
// the exception goes on to the caller.
#pragma once

#include <exception>

#include "components/Axon.h"
#include "core/Geometry.h"

namespace vesk {

class GeometryRollback {
 public:
  explicit GeometryRollback(Axon& axon)
      : axon_(axon), exceptions_(std::uncaught_exceptions()), kept_(axon.geometry()) {}
  GeometryRollback(const GeometryRollback&) = delete;
  GeometryRollback& operator=(const GeometryRollback&) = delete;
  ~GeometryRollback() {
    // A buffer that was replaced already matches the geometry now stored. Until then only counts
    // have changed: every allocation (the buffer, then the weights) comes before the buffer is
    // placed, so the views the kept value holds are still the axon's.
    if (std::uncaught_exceptions() <= exceptions_ || axon_.bufferStart != kept_.soma.bufferStart) {
      return;
    }
    axon_.restoreGeometry(kept_);
  }

 private:
  Axon& axon_;
  int exceptions_;
  Geometry kept_;
};

}  // namespace vesk
