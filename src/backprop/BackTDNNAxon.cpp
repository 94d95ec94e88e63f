#include "backprop/BackTDNNAxon.h"

#include <cmath>

#include "components/LaguerreKernels.h"
#include "components/WideKernels.h"
#include "core/LaneWidth.h"
#include "core/Soma.h"

namespace vesk {

namespace {

// One step back through the Laguerre memory for the PEs [first, n), one tap of every PE at a time:
//   e[tap * n + i]: the error of tap tap of PE i, t[...]: the carried errors, x[...]: the twin's
//   taps, g[i]: the gradient of mu[i], s[i] = sqrt(1 - mu[i] * mu[i]) or null (more PEs than
//   LaguarreRoots keeps)
void laguerreDualStepLoops(double* e, const double* t, const double* x, const double* mu,
                           const double* s, double* g, int32_t n, int32_t k, int32_t first) {
  // Every PE runs from its last tap down to tap 0.
  for (int32_t tap = k - 1; tap >= 1; --tap) {
    double* em = e + tap * n;
    double* eBefore = em - n;
    const double* tm = t + tap * n;
    const double* xm = x + tap * n;
    const double* xBefore = xm - n;
    // The three steps of a tap, each over every PE (each reads the first step's result).
    for (int32_t i = first; i < n; ++i) em[i] = mu[i] * tm[i] + em[i];
    for (int32_t i = first; i < n; ++i) eBefore[i] = tm[i] - mu[i] * em[i] + eBefore[i];
    for (int32_t i = first; i < n; ++i) g[i] = tm[i] * xm[i] - em[i] * xBefore[i] + g[i];
  }
  // Tap 0 stores s times its total error: the error of the PE's summed input.
  for (int32_t i = first; i < n; ++i) {
    const double root = s != nullptr ? s[i] : std::sqrt(1.0 - mu[i] * mu[i]);
    e[i] = e[i] + mu[i] * t[i] / root;
    e[i] = root * e[i];
    g[i] = g[i] + x[i] * t[i] / root;
  }
}

}  // namespace

// ---- BackTDNNAxon ----

BackTDNNAxon::BackTDNNAxon() : tapStore(new Soma()) {}

BackTDNNAxon::~BackTDNNAxon() = default;

void BackTDNNAxon::release() {
  if (tapStore != nullptr) {
    tapStore->shareActivity(nullptr, 0);
    tapStore.reset();
  }
  BackAxon::release();
}

void BackTDNNAxon::advance() {
  if (twin != nullptr) twin->stepBack();
  if (tapStore != nullptr) tapStore->advance();
  Axon::advance();
}

bool BackTDNNAxon::memoryGeometry(int32_t& n, int32_t& k, int32_t& blocks) const {
  if (twin == nullptr || tapStore == nullptr || tapStore->currentFrame == nullptr) return false;
  n = twin->peCount;
  k = twin->tapCount();
  if (n <= 0 || k <= 0) return false;
  const int32_t taps = n * k;
  // Every block of errors and of carried values, and the twin's taps, must lie in their frames.
  if (taps > twin->frameLength || tapStore->frameLength != frameLength) return false;
  const int32_t covered = peCount < frameLength ? peCount : frameLength;
  blocks = covered == taps ? 1 : covered / taps;  // one block, the usual case, needs no division
  return blocks > 0;
}

void BackTDNNAxon::activate() {
  int32_t n = 0, k = 0, blocks = 0;
  if (!memoryGeometry(n, k, blocks)) return;
  const int32_t taps = n * k;
  for (int32_t b = 0; b < blocks; ++b) {
    double* e = currentFrame + b * taps;
    const double* t = tapStore->currentFrame + b * taps;
    // Tap k receives the carried error of tap k + 1: e[m] += t[m + N].
    for (int32_t m = 0; m < n * (k - 1); ++m) e[m] = e[m] + t[m + n];
  }
}

void BackTDNNAxon::activateBlock(int32_t count) {
  int32_t n = 0, k = 0, blocks = 0;
  const bool steps = memoryGeometry(n, k, blocks);
  double* const ownFrame = currentFrame;
  double* const twinFrame = twin->currentFrame;
  double* const carry = tapStore->currentFrame;
  for (int32_t e = 0; e < count; ++e) {
    currentFrame = blockFrame(e);
    twin->currentFrame = twin->blockFrame(e);
    tapStore->currentFrame = e == 0 ? carry : blockFrame(e - 1);
    activate();
    if (!steps) continue;
    // e[b * N * K + m]: the carry the next step reads, taps 1 .. K-1 cleared
    for (int32_t b = 0; b < blocks; ++b) {
      double* t = currentFrame + b * n * k;
      for (int32_t m = n; m < n * k; ++m) t[m] = 0.0;
    }
  }
  currentFrame = ownFrame;
  twin->currentFrame = twinFrame;
  tapStore->currentFrame = carry;
}

void BackTDNNAxon::advanceBlock(int32_t count) {
  tapStore->framesForward(count);
  Axon::advanceBlock(count);
}

void BackTDNNAxon::allocateActivity() { installTapBuffer(newActivityBuffer()); }

void BackTDNNAxon::installTapBuffer(std::unique_ptr<double[]> buffer) {
  // As for the forward memory: the tap view follows the buffer before anything can fail.
  placeActivityBuffer(std::move(buffer));
  if (tapStore != nullptr) tapStore->shareActivity(this, 1);
  relinkControlSynapses();
}

void BackTDNNAxon::restoreTwinFrame() {
  BackAxon::restoreTwinFrame();
  int32_t n = 0, k = 0, blocks = 0;
  if (!memoryGeometry(n, k, blocks)) return;
  const int32_t taps = n * k;
  for (int32_t b = 0; b < blocks; ++b) {
    double* t = tapStore->currentFrame + b * taps;
    for (int32_t m = n; m < taps; ++m) t[m] = 0.0;
  }
}

// ---- BackGammaAxon ----

bool BackGammaAxon::gradientFits(int32_t n, int32_t blocks) const {
  return weights != nullptr && weightCount >= blocks * n && twin->weights != nullptr &&
         twin->weightCount >= n;
}

void BackGammaAxon::activate() {
  int32_t n = 0, k = 0, blocks = 0;
  if (!memoryGeometry(n, k, blocks) || !gradientFits(n, blocks)) return;
  const int32_t taps = n * k;
  const double* mu = twin->weights;
  const double* x = twin->currentFrame;
  for (int32_t b = 0; b < blocks; ++b) {
    double* e = currentFrame + b * taps;
    const double* t = tapStore->currentFrame + b * taps;
    double* g = weights + b * n;
    for (int32_t tap = 0; tap + 1 < k; ++tap) {
      for (int32_t i = 0; i < n; ++i) {
        // c: carried error of tap + 1 of PE i, split back over taps tap and tap + 1
        const double c = t[(tap + 1) * n + i];
        e[tap * n + i] = mu[i] * c + e[tap * n + i];
        e[(tap + 1) * n + i] = (1.0 - mu[i]) * c + e[(tap + 1) * n + i];
        g[i] = (x[tap * n + i] - x[(tap + 1) * n + i]) * c + g[i];
      }
    }
  }
}

int32_t BackGammaAxon::gradientCountFor(int32_t, int32_t length) const { return length; }

void BackGammaAxon::allocateActivity() {
  std::unique_ptr<double[]> buffer = newActivityBuffer();
  resizeWeights(gradientCountFor(peCount, activityLength), false);
  installTapBuffer(std::move(buffer));
}

// ---- BackLaguarreAxon ----

void BackLaguarreAxon::activate() {
  int32_t n = 0, k = 0, blocks = 0;
  if (!memoryGeometry(n, k, blocks) || !gradientFits(n, blocks)) return;
  const int32_t taps = n * k;
  const double* mu = twin->weights;
  const double* x = twin->currentFrame;
  const double* s = roots.of(mu, n);
  const bool wide = s != nullptr && wideLanes();
  const int32_t lanes = s == nullptr ? 0 : wide ? kWideLaneCount : kLaneCount;
  const int32_t groups = lanes == 0 ? 0 : n / lanes;
  for (int32_t b = 0; b < blocks; ++b) {
    double* e = currentFrame + b * taps;
    const double* t = tapStore->currentFrame + b * taps;
    double* g = weights + b * n;
    if (wide) {
      laguerreDualStepWide(e, t, x, mu, s, g, n, k, groups);
    } else if (groups > 0) {
      laguerreDualStepLanes<Lanes>(e, t, x, mu, s, g, n, k, groups);
    }
    if (groups * lanes < n) laguerreDualStepLoops(e, t, x, mu, s, g, n, k, groups * lanes);
  }
}

}  // namespace vesk
