// The criterion: the last axon of the learning network's forward chain. Each activation fetches
// the exemplar's desired values through its data source, adds the exemplar's cost to its running
// sums and replaces its frame by the output error, which the back-criteria control copies into
// the dual network. It also keeps the epoch bookkeeping the training loop reads: average costs
// for training and cross-validation passes, the best cost and the rule that accepts a new one.
// The criterion owns its desired and last-error arrays; the data source and control are links.
#pragma once

#include <cstdint>
#include <memory>

#include "components/Axon.h"
#include "core/NoCost.h"

namespace vesk {

class SpatialAccess;

class Criterion : public Axon {
 public:
  // Frees the arrays, leaves the control's criterion list, then the Axon part.
  void release() override;
  bool isKindOf(const char* name) const override;
  // The Axon registration, then the control's criterion list.
  void attachToControl() override;
  ~Criterion() override;
  // Called by the training loop after every epoch: forgets the parked training sums.
  void epochEnded() override;
  // Clears the epoch bookkeeping (not the best cost), then the Axon reset.
  void reset() override;
  // Zeroes the desired values, then the Axon advance.
  void advance() override;
  // Nothing to draw; forgets the minimum costs.
  void randomizeWeights() override;
  // Fetches the desired values, then costExemplar.
  void activate() override;
  // activate on each of the block's frames in exemplar order (the sums are sequential), or with
  // block desired values costExemplar on each row of them; the desired values are zeroed after
  // each exemplar as advance zeroes them.
  void activateBlock(int32_t count) override;
  // The Axon allocation, then fresh desired and last-error arrays (handed to the source).
  void allocateActivity() override;

  // The desired values of a block's exemplars, as the data source would fetch them, one row of
  // peCount values per exemplar (non-owning; null: the data source fetches them).
  void setBlockDesired(const double* values) { blockDesired = values; }
  // Adds the current exemplar's cost to the sums (the common part: costSum, lastError).
  virtual void accumulateCost();
  // Replaces the current frame by the output error.
  virtual void injectError() = 0;
  // Costs the exemplar against the desired values held (when cost tracking is on), then injects
  // the error.
  void costExemplar();
  // Called at the start of every training run: a changed network size forgets the best cost.
  virtual void checkWeightCount();
  // Enters (on nonzero) or leaves cross-validation mode; leaving returns the pass's cost.
  virtual double setCrossValidation(int32_t on);

  void setCostTracking(int32_t on) { costTracking = on; }
  void setCheckInterval(int32_t epochs) { checkInterval = epochs; }
  void setCheckOnNoImprovement(int32_t on) { checkOnNoImprovement = on; }
  void setBestCost(double cost) { bestCost = cost; }
  void setNetworkWeightCount(int32_t count) { networkWeightCount = count; }
  double getBestCost() const { return bestCost; }
  double getPendingCost() const { return pendingCost; }
  // The source that fills the desired values once per activation (non-owning).
  void attachDesiredSource(SpatialAccess* source);

  // Average cost of the exemplars counted since the sums were last reset; reset != 0 resets them.
  double epochCost(int32_t resetSums);
  // 1 when cost is accepted as the new best cost (see the rule in the implementation).
  int32_t checkBestCost(double cost, int32_t force);
  // The next epoch cost reports the minima instead of the current averages.
  void reportBest() { reportBestCosts = 1; }

  // State the training loop and the tests read.
  int32_t reportBestCosts = 0;
  const double* getDesired() const { return desired.get(); }
  double* getDesired() { return desired.get(); }
  const double* getLastError() const { return lastError.get(); }
  double getCostSum() const { return costSum; }
  int32_t getExemplarCount() const { return exemplarCount; }
  double getTrainingCost() const { return trainingCost; }
  double getCrossValidationCost() const { return crossValidationCost; }
  double getMinTrainingCost() const { return minTrainingCost; }
  double getCrossValidationCostAtMin() const { return crossValidationCostAtMin; }
  double getLastCheckedCost() const { return lastCheckedCost; }
  int32_t getCrossValidationMode() const { return crossValidationMode; }
  int32_t getSavedExemplarCount() const { return savedExemplarCount; }
  double getSavedCostSum() const { return savedCostSum; }

 protected:
  std::unique_ptr<double[]> desired;       // one per PE
  std::unique_ptr<double[]> lastError;     // one per PE: desired minus output of the last costed
  int32_t errorCount = 0;                  // entries of desired and lastError
  SpatialAccess* desiredSource = nullptr;  // non-owning
  const double* blockDesired = nullptr;    // non-owning
  double exemplarCost = 0.0;
  double costSum = 0.0;
  int32_t exemplarCount = 0;
  double savedCostSum = 0.0;
  int32_t savedExemplarCount = 0;
  int32_t crossValidationMode = 0;
  double trainingCost = 0.0;
  double crossValidationCost = 0.0;
  double minTrainingCost = kNoCost;
  double crossValidationCostAtMin = kNoCost;
  int32_t trainingImproved = 0;
  int32_t costTracking = 0;
  int32_t checkInterval = 1;
  int32_t checkOnNoImprovement = 0;
  double bestCost = kNoCost;
  double lastCheckedCost = kNoCost;
  double pendingCost = kNoCost;
  int32_t networkWeightCount = 0;
  int32_t previousNetworkWeightCount = 0;
};

// Half the squared error; the error is desired minus output.
class L2Criterion final : public Criterion {
 public:
  const char* className() const override { return "L2Criterion"; }
  ~L2Criterion() override;
  void accumulateCost() override;
  void injectError() override;
};

}  // namespace vesk
