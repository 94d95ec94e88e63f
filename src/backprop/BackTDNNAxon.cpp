/*
 * Runs errors backwards through a tap memory: a block of errors holds N values for each of K taps,
 * and errors that belong one time step earlier are carried from the frame computed on the
 * preceding backward step. A single firing goes through activate, prepareSteps and stepMemory, and
 * advance then moves the twin, the tap store and the ring; a block firing goes through
 * activateBlock and advanceBlock instead. Subclasses replace stepMemory and prepareSteps, and the
 * gamma and Laguerre forms also add gradients into their own weights. When memoryGeometry finds
 * that the layout does not fit, the step leaves the errors untouched.
 */
#include "backprop/BackTDNNAxon.h"

#include <cmath>

#include "core/Soma.h"
#include "kernels/Kernels.h"

namespace vesk {

// ---- BackTDNNAxon ----

BackTDNNAxon::BackTDNNAxon() : tapStore(new Soma()) {}

BackTDNNAxon::~BackTDNNAxon() = default;

void BackTDNNAxon::release() {
  if (tapStore != nullptr) {
    // The view is dropped before BackAxon::release runs, so the tap store does not outlast the
    // frames it points into. The null test lets release run again once the store is gone.
    tapStore->shareActivity(nullptr, 0);
    tapStore.reset();
  }
  BackAxon::release();
}

void BackTDNNAxon::advance() {
  if (twin != nullptr) twin->stepBack();
  // Once moved, the tap store views the frame just computed, which is the carry of the next step.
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
  // Errors beyond the last full block are ignored: with N = 2 and K = 3, 12 PEs give 2 blocks, 13
  // still give 2, and 5 give 0, which returns false.
  const int32_t covered = peCount < frameLength ? peCount : frameLength;
  blocks = covered == taps ? 1 : covered / taps;  // one block, the usual case, needs no division
  return blocks > 0;
}

void BackTDNNAxon::activate() {
  if (tapStore == nullptr || twin == nullptr) return;
  prepareSteps();
  stepMemory(currentFrame, tapStore->currentFrame, twin->currentFrame);
}

void BackTDNNAxon::prepareSteps() {}

void BackTDNNAxon::stepMemory(double* e, const double* t, const double*) {
  int32_t n = 0, k = 0, blocks = 0;
  if (!memoryGeometry(n, k, blocks)) return;
  const int32_t taps = n * k;
  // With N = 2 and K = 3, m runs from 0 to 3; tap 2 has no successor and keeps its own errors.
  for (int32_t b = 0; b < blocks; ++b) {
    double* eb = e + b * taps;
    const double* tb = t + b * taps;
    // Tap k receives the carried error of tap k + 1: e[m] += t[m + N].
    for (int32_t m = 0; m < n * (k - 1); ++m) eb[m] = eb[m] + tb[m + n];
  }
}

void BackTDNNAxon::activateBlock(int32_t count) {
  int32_t n = 0, k = 0, blocks = 0;
  const bool steps = memoryGeometry(n, k, blocks);
  const double* const carry = tapStore->currentFrame;
  prepareSteps();
  for (int32_t e = 0; e < count; ++e) {
    double* errors = blockFrame(e);
    // The cursor stays put throughout the loop, so only exemplar 0 reads its carry from the ring.
    stepMemory(errors, e == 0 ? carry : blockFrame(e - 1), twin->blockFrame(e));
    if (!steps) continue;
    // errors[b * N * K + m]: the carry the next step reads, taps 1 .. K-1 cleared
    for (int32_t b = 0; b < blocks; ++b) {
      double* t = errors + b * n * k;
      for (int32_t m = n; m < n * k; ++m) t[m] = 0.0;
    }
  }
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
    // Tap 0 can stay, since the delay-line and gamma steps read their carry from index N on.
    for (int32_t m = n; m < taps; ++m) t[m] = 0.0;
  }
}

// ---- BackGammaAxon ----

bool BackGammaAxon::gradientFits(int32_t n, int32_t blocks) const {
  return weights != nullptr && weightCount >= blocks * n && twin->weights != nullptr &&
         twin->weightCount >= n;
}

void BackGammaAxon::stepMemory(double* eFrame, const double* tFrame, const double* x) {
  int32_t n = 0, k = 0, blocks = 0;
  if (!memoryGeometry(n, k, blocks) || !gradientFits(n, blocks)) return;
  const int32_t taps = n * k;
  const double* mu = twin->weights;
  for (int32_t b = 0; b < blocks; ++b) {
    double* e = eFrame + b * taps;
    const double* t = tFrame + b * taps;
    double* g = weights + b * n;
    for (int32_t tap = 0; tap + 1 < k; ++tap) {
      for (int32_t i = 0; i < n; ++i) {
        // c: carried error of tap + 1 of PE i, split back over taps tap and tap + 1
        const double c = t[(tap + 1) * n + i];
        // mu[i] = 0.25 and c = 2 send 0.5 to tap and 1.5 to tap + 1; with x values 3 and 1 there,
        // the gradient grows by 4. x has no block offset, because the blocks share the twin's
        // single set of taps.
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
  // Both allocations come before the installation, so one that throws leaves the old ring in
  // place.
  resizeWeights(gradientCountFor(peCount, activityLength), false);
  installTapBuffer(std::move(buffer));
}

// ---- BackLaguarreAxon ----

void BackLaguarreAxon::stepMemory(double* e, const double* t, const double* x) {
  int32_t n = 0, k = 0, blocks = 0;
  if (!memoryGeometry(n, k, blocks) || !gradientFits(n, blocks)) return;
  const int32_t taps = n * k;
  const double* mu = twin->weights;
  const KernelTable& kernel = kernels();
  for (int32_t b = 0; b < blocks; ++b) {
    kernel.laguerreDualStep(e + b * taps, t + b * taps, x, mu, stepRoots, weights + b * n, n, k);
  }
}

void BackLaguarreAxon::prepareSteps() {
  // A null result is never used: gradientFits ends the step when the twin has no weights.
  stepRoots = twin != nullptr && twin->weights != nullptr ? roots.of(twin->weights, twin->peCount)
                                                          : nullptr;
}

}  // namespace vesk
