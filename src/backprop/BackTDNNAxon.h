// Back memory axons: the duals of the delay-line, gamma and Laguerre memory axons. Each receives
// the errors for every tap of its twin, runs them back through the twin's memory recursion,
// delivers the errors for the twin's summed inputs (tap 0) and, for gamma and Laguerre, sums the
// gradient of each PE's mu into its weight vector. Errors that the recursion sends one time step
// back are carried in the frame computed on the previous backward step, which an owned tap store
// views one frame behind the current one.
#pragma once

#include <cstdint>
#include <memory>

#include "backprop/BackAxon.h"
#include "components/TDNNAxon.h"

namespace vesk {

class Soma;

// Dual of a TDNNAxon: frame layout e[k * N + i] for tap k of PE i (N PEs, K taps of the twin).
class BackTDNNAxon : public BackAxon {
 public:
  BackTDNNAxon();
  ~BackTDNNAxon() override;

  // Drops the tap store's view and deletes it, then the axon release.
  void release() override;
  // The twin steps back, the tap store steps forward, then the axon advance.
  void advance() override;
  // stepMemory on the current frames: the own errors, the carry of the previous backward step,
  // the twin's taps as its cursor stands.
  void activate() final;
  // The carry is a recursion in time: each exemplar's stepMemory reads the carried errors the
  // previous step left (in the ring for the first, in the block after), and its own frame is left
  // as a single sweep's restoreTwinFrame leaves it, the carry of taps 1 .. K-1 cleared.
  void activateBlock(int32_t count) final;
  // The tap store moves with the ring, which keeps the block's newest frames (see Axon).
  void advanceBlock(int32_t count) override;
  // The axon allocation, then the tap store views the new buffer one frame behind.
  void allocateActivity() override;
  // The twin returns to its mark; the carried errors of taps 1 .. K-1 are cleared.
  void restoreTwinFrame() override;

  // The frame the carry is read from (the one computed on the previous backward step).
  Soma* getTapStore() const { return tapStore.get(); }

 protected:
  // The twin's PE count N and tap count K, and the number of channel blocks of N * K errors this
  // back axon holds; false when the geometry does not allow a backward step.
  bool memoryGeometry(int32_t& n, int32_t& k, int32_t& blocks) const;
  // The axon installation of an allocated buffer, then the tap store's view of it.
  void installTapBuffer(std::unique_ptr<double[]> buffer);
  // One exemplar's step back through the memory: e its errors (tap k of PE i at k * N + i), t the
  // errors carried from the step after it in time, x the twin's taps. The delay line: tap k takes
  // the carried error of tap k + 1, e[m] += t[m + N].
  virtual void stepMemory(double* e, const double* t, const double* x);
  // What the steps of an exemplar or a block need that does not change between them.
  virtual void prepareSteps();

  std::unique_ptr<Soma> tapStore;
};

// Dual of a GammaAxon: also sums the gradient of every mu (N values).
class BackGammaAxon : public BackTDNNAxon {
 public:
  // One gradient value per delivered error, then the delay-line allocation.
  void allocateActivity() override;

 protected:
  void stepMemory(double* e, const double* t, const double* x) override;
  int32_t gradientCountFor(int32_t pes, int32_t length) const override;
  // The mu gradient of every block fits the weight vector, and the twin holds N mu values.
  bool gradientFits(int32_t n, int32_t blocks) const;
};

// Dual of a LaguarreAxon.
class BackLaguarreAxon final : public BackGammaAxon {
 protected:
  void stepMemory(double* e, const double* t, const double* x) override;
  // The roots of the twin's mu, once for the exemplar or the block.
  void prepareSteps() override;

 private:
  LaguarreRoots roots;                // of the twin's mu
  const double* stepRoots = nullptr;  // roots.of the twin's mu, for the steps under way
};

}  // namespace vesk
