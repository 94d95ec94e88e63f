/*
 * Builds a FANN network and its training set from Laguerre taps computed beforehand, then runs
 * recall or training over the whole block. laguerreTaps carries its memory from row to row, so row
 * order affects the result, and the constructor's inputs must equal the row length it produced, 44
 * * taps. Training changes the weights in place, so a later run starts from what it left.
 */
#include "FannReference.h"

#include <doublefann.h>

#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace vesk::bench {

std::vector<double> laguerreTaps(const NetworkWeights& weights, const DataSet& data) {
  const int n = kInputs;
  const int length = n * weights.taps;
  std::vector<double> taps(static_cast<std::size_t>(data.rows) * length);
  std::vector<double> previous(static_cast<std::size_t>(length), 0.0);
  for (int r = 0; r < data.rows; ++r) {
    double* x = &taps[static_cast<std::size_t>(r) * length];
    const double* u = &data.inputs[static_cast<std::size_t>(r) * n];
    for (int i = 0; i < n; ++i) {
      const double a = weights.mu[i];
      double value = u[i] * std::sqrt(1.0 - a * a);
      value = a * previous[i] + value;
      x[i] = value;
      for (int k = 1; k < weights.taps; ++k) {
        const int m = k * n + i;
        // On the right, value is still tap k - 1 of this row, while previous holds the row before.
        // With mu 0.5 and inputs 1 then 0, tap 0 gives 0.866, 0.433 and tap 1 gives -0.433, 0.433.
        value = a * previous[m] + previous[m - n] - a * value;
        x[m] = value;
      }
    }
    previous.assign(x, x + length);
  }
  return taps;
}

FannReference::FannReference(int inputs, int rows, const std::vector<double>& taps,
                             const std::vector<double>& desired)
    : inputs_(inputs), rows_(rows) {
  std::srand(7);
  ann_ = fann_create_standard(3, static_cast<unsigned>(inputs), 5u, 1u);
  data_ = fann_create_train(static_cast<unsigned>(rows), static_cast<unsigned>(inputs), 1u);
  if (ann_ == nullptr || data_ == nullptr) throw std::runtime_error("FANN cannot build the net");
  fann_set_activation_function_hidden(ann_, FANN_SIGMOID_SYMMETRIC);
  fann_set_activation_steepness_hidden(ann_, 1.0);
  fann_set_activation_function_output(ann_, FANN_LINEAR);
  fann_set_activation_steepness_output(ann_, 1.0);
  fann_set_train_error_function(ann_, FANN_ERRORFUNC_LINEAR);
  fann_set_training_algorithm(ann_, FANN_TRAIN_INCREMENTAL);
  fann_set_learning_rate(ann_, 0.05f);
  fann_set_learning_momentum(ann_, 0.1f);
  fann_randomize_weights(ann_, -0.1, 0.1);
  for (int r = 0; r < rows; ++r) {
    const double* row = &taps[static_cast<std::size_t>(r) * inputs];
    for (int i = 0; i < inputs; ++i) data_->input[r][i] = row[i];
    // Centres and halves the target: 1.3 to 4.7 becomes -0.85 to 0.85. The outputs of run are on
    // this scale once trained.
    data_->output[r][0] = (desired[static_cast<std::size_t>(r)] - 3.0) * 0.5;
  }
}

FannReference::~FannReference() {
  if (data_ != nullptr) fann_destroy_train(data_);
  if (ann_ != nullptr) fann_destroy(ann_);
}

// fann_run returns the network's own output buffer, which the next call overwrites, so the value
// is copied at once.
void FannReference::run(double* outputs) {
  for (int r = 0; r < rows_; ++r) outputs[r] = fann_run(ann_, data_->input[r])[0];
}

void FannReference::trainIncremental() {
  for (int r = 0; r < rows_; ++r) fann_train(ann_, data_->input[r], data_->output[r]);
}

void FannReference::trainBatch() {
  // fann_train_epoch picks its method from this setting, so batch holds for one call and the
  // constructor's choice is then restored.
  fann_set_training_algorithm(ann_, FANN_TRAIN_BATCH);
  fann_train_epoch(ann_, data_);
  fann_set_training_algorithm(ann_, FANN_TRAIN_INCREMENTAL);
}

}  // namespace vesk::bench
