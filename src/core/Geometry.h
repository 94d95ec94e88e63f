// The geometry of a component as values: where its numbers lie and how many there are. Each level
// of the class tree owns its part as a base (Soma the ring buffer, the counts and the weight view,
// Axon the layer's shape, the memory axons their taps), so the components read the fields by their
// own names. A change that may fail (GeometryRollback) and a weight-file load (LoadRollback) keep a
// Geometry and put it back by one assignment: a field added to one of these parts is kept and
// restored with the others, and compared by its operator==, which lists the fields beside them.
#pragma once

#include <cstdint>

namespace vesk {

class Soma;

// The ring buffer of activity frames and the counts of a Soma:
//   historyLength + 1 frames of frameLength values from bufferStart to bufferEnd,
//   frame f at bufferStart + f * frameLength, the cursor at currentFrame.
// The buffer is the component's own, or a view of activitySource's; the weights a view of
// weightCount values.
struct SomaGeometry {
  int32_t frameLength = 0;
  int32_t historyLength = 1;
  double* bufferStart = nullptr;
  double* currentFrame = nullptr;
  double* bufferEnd = nullptr;  // one past the last value
  double* markedFrame = nullptr;
  bool ownsActivityBuffer = true;
  Soma* activitySource = nullptr;  // non-owning
  int32_t peCount = 0;
  int32_t activityLength = 0;
  int32_t weightCount = 0;
  double* weights = nullptr;
};

inline bool operator==(const SomaGeometry& a, const SomaGeometry& b) {
  return a.frameLength == b.frameLength && a.historyLength == b.historyLength &&
         a.bufferStart == b.bufferStart && a.currentFrame == b.currentFrame &&
         a.bufferEnd == b.bufferEnd && a.markedFrame == b.markedFrame &&
         a.ownsActivityBuffer == b.ownsActivityBuffer && a.activitySource == b.activitySource &&
         a.peCount == b.peCount && a.activityLength == b.activityLength &&
         a.weightCount == b.weightCount && a.weights == b.weights;
}

// An axon's layer: rows by columns of processing elements, and whether its buffer has been
// allocated for them.
struct AxonGeometry {
  int32_t rows = 1;
  int32_t columns = 1;
  int32_t allocated = 0;
};

inline bool operator==(const AxonGeometry& a, const AxonGeometry& b) {
  return a.rows == b.rows && a.columns == b.columns && a.allocated == b.allocated;
}

// A memory axon's taps per PE and the frames between one tap and the next.
struct MemoryGeometry {
  int32_t taps = 1;
  int32_t tapSpacing = 1;
};

inline bool operator==(const MemoryGeometry& a, const MemoryGeometry& b) {
  return a.taps == b.taps && a.tapSpacing == b.tapSpacing;
}

// Every level's part; a component keeps the defaults for the levels it does not have.
struct Geometry {
  SomaGeometry soma;
  AxonGeometry axon;
  MemoryGeometry memory;
};

inline bool operator==(const Geometry& a, const Geometry& b) {
  return a.soma == b.soma && a.axon == b.axon && a.memory == b.memory;
}
inline bool operator!=(const Geometry& a, const Geometry& b) { return !(a == b); }

}  // namespace vesk
