// The peer reference: FANN in double precision with a multilayer perceptron of the same size as
// this library's network (44 x taps inputs, 5 symmetric-sigmoid hidden units of steepness 1, that
// is tanh, and one linear output), fed the Laguerre taps precomputed for the whole block.
#pragma once

#include <vector>

#include "BenchData.h"

struct fann;
struct fann_train_data;

namespace vesk::bench {

// The Laguerre taps that the network's input memory computes for every row of the block,
// rows x (44 x taps) values, from a zeroed memory.
std::vector<double> laguerreTaps(const NetworkWeights& weights, const DataSet& data);

class FannReference {
 public:
  FannReference(int inputs, int rows, const std::vector<double>& taps,
                const std::vector<double>& desired);
  ~FannReference();
  FannReference(const FannReference&) = delete;
  FannReference& operator=(const FannReference&) = delete;

  // fann_run on every row.
  void run(double* outputs);
  // fann_train on every row: an incremental update per exemplar.
  void trainIncremental();
  // One fann_train_epoch with the batch algorithm: one update per epoch.
  void trainBatch();
  int rows() const { return rows_; }

 private:
  int inputs_;
  int rows_;
  struct fann* ann_ = nullptr;
  struct fann_train_data* data_ = nullptr;
};

}  // namespace vesk::bench
