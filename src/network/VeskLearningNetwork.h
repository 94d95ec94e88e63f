// The learning network: the recall network's forward chain plus its backpropagation dual, the
// learning rules, the criterion and the training settings, all listed by the roster. It answers
// 2 to the reserved operations. Its operations live by stage beside the recall network's:
// Assembly.cpp, Recall.cpp, Training.cpp (train, the backward sweep, the input search),
// NetworkWeightFile.cpp and Settings.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "network/VeskRecallNetwork.h"

namespace vesk {

class BackCriteriaControl;
class BackDynamicControl;
class Engine;
class FunctionIO;
class L2Criterion;
class Momentum;

class VeskLearningNetwork : public VeskRecallNetwork {
 public:
  VeskLearningNetwork();
  ~VeskLearningNetwork() override;

  int32_t randomizeWeights() override;
  int32_t resetNetwork() override;
  int32_t getResponse(int32_t n, const double* inputs, double* outputs) override;
  int32_t getSensitivity(int32_t n, const double* inputs, double** matrix, double dither) override;
  int32_t destroyComponents() override;

  int32_t train(int32_t epochs, int32_t rows, const double* inputs, const double* desired,
                int32_t crossValidationRows, const double* crossValidationInputs,
                const double* crossValidationDesired) override;

  int32_t setBestCost(double cost) override;
  int32_t getBestCost(double* cost) override;
  int32_t getEpochOfBestCost(int32_t* epoch) override;
  int32_t setBestWeightsPathName(const char* path) override;
  int32_t getBestWeightsPathName(char* buffer, int32_t size, int32_t* length) override;
  int32_t setSaveBestWeightsEnabled(VeskBool enabled) override;
  int32_t getSaveBestWeightsEnabled(VeskBool* enabled) override;
  int32_t setSaveBestWeightsForTraining(VeskBool forTraining) override;
  int32_t getSaveBestWeightsForTraining(VeskBool* forTraining) override;
  int32_t setCrossValidationEnabled(VeskBool enabled) override;
  int32_t getCrossValidationEnabled(VeskBool* enabled) override;
  int32_t getInput(const double* start, const double* desired, double tolerance,
                   double* result) override;

  int32_t setAutoComputeInputNormCoeff(VeskBool enabled) override;
  int32_t getAutoComputeInputNormCoeff(VeskBool* enabled) override;
  int32_t setAutoComputeOutputNormCoeff(VeskBool enabled) override;
  int32_t getAutoComputeOutputNormCoeff(VeskBool* enabled) override;
  int32_t removeInputNormalization() override;
  int32_t removeOutputNormalization() override;
  int32_t setInputNormMin(double value) override;
  int32_t getInputNormMin(double* value) override;
  int32_t setInputNormMax(double value) override;
  int32_t getInputNormMax(double* value) override;
  int32_t setOutputNormMin(double value) override;
  int32_t getOutputNormMin(double* value) override;
  int32_t setOutputNormMax(double value) override;
  int32_t getOutputNormMax(double* value) override;
  int32_t setNormalizeInputByChannel(VeskBool byChannel) override;
  int32_t getNormalizeInputByChannel(VeskBool* byChannel) override;
  int32_t setNormalizeOutputByChannel(VeskBool byChannel) override;
  int32_t getNormalizeOutputByChannel(VeskBool* byChannel) override;

  int32_t getCostData(double* costs) override;
  int32_t getCrossValidationCostData(double* costs) override;
  int32_t getNumberOfEpochsTrained(int32_t* epochs) override;
  int32_t seedRandom(uint32_t seed) override;

  int32_t buildComponents() override;
  int32_t configureComponents() override;
  int32_t connectComponents() override;
  // At initialization and in training: the backprop control, learning on.
  int32_t setUpControl() override;
  // The recall chain's, and the criterion after the output layer.
  bool blockFiringApplies() const override;
  // The forward plan, then whether training's sweeps fire blocks too.
  void planFiring() override;
  void reserveBlocks() override;
  void openBlocks(int32_t count) override;
  int32_t readWeightSections(WeightReader& file) override;
  int32_t writeWeightSections(WeightWriter& file) override;
  int32_t registerComponents() override;

  // The criterion's data function: the desired row at the cursor, normalized, into window.
  static void supplyDesired(double* window, int32_t rows, int32_t columns, void* context);
  // New coefficients from a training block of rows exemplars, for each direction whose automatic
  // computation is on; no rows leave the old ones in force. VESK_OK, or
  // VESK_COEFFICIENTS_NOT_FINITE, with nothing changed, when the block's coefficients are not
  // finite (or an output scale is 0).
  int32_t computeNormalization(const double* inputs, const double* desired, int32_t rows);

  // The learning additions by their instance names, and the duals and rules by roster position.
  Soma& dual(int position) const { return *dual_[position]; }
  Momentum& rule(int position) const { return *rule_[position]; }
  BackLaguarreAxon& inputAxonBackprop() const {
    return dualAs<BackLaguarreAxon, roster::kInputAxon>();
  }
  BackFullSynapse& hidden1SynapseBackprop() const {
    return dualAs<BackFullSynapse, roster::kHidden1Synapse>();
  }
  BackTanhAxon& hidden1AxonBackprop() const { return dualAs<BackTanhAxon, roster::kHidden1Axon>(); }
  BackFullSynapse& outputSynapseBackprop() const {
    return dualAs<BackFullSynapse, roster::kOutputSynapse>();
  }
  BackBiasAxon& outputAxonBackprop() const { return dualAs<BackBiasAxon, roster::kOutputAxon>(); }
  L2Criterion& criterion() const { return *criterion_; }
  BackCriteriaControl& criterionBackprop() const { return *criterionBackprop_; }
  BackDynamicControl& backpropControl() const { return *backpropControl_; }

 protected:
  int32_t reservedAnswer() const override { return VESK_NOT_SUPPORTED; }
  // The recall network's components, then the duals, the criterion and the rules.
  void keepForLoad(LoadRollback& rollback) override;

  // The components registered after the forward chain, in the roster's order.
  std::array<Engine*, roster::kRegisteredAdditionCount> registeredAdditions() const;
  // The dual at a position, as the class the roster makes it.
  template <typename Dual, int position>
  Dual& dualAs() const {
    static_assert(roster::kForwardChain[position].makeDual == &roster::make<Dual>);
    return static_cast<Dual&>(*dual_[position]);
  }
  // A dual as the back axon or back synapse its position's role makes it.
  BackAxon& backAxon(int position) const;
  BackSynapse& backSynapse(int position) const;
  // Redraws the duals and the criterion and restarts the rules.
  void randomizeAdditions();
  // Brings in line only the synapses and back axons that no longer fit the geometry a load left
  // (a changed tap count, say), and the rules to their duals; the rest are left as they are.
  void alignDualChain();

  // The steps of train, in the order it takes them (Training.cpp).
  struct Run;
  int32_t prepareRun(Run& run, int32_t rows);
  void trainEpoch(Run& run);
  void learnFromExemplar(Run& run);
  void endEpoch(Run& run);
  bool recordEpochCost();
  void crossValidationPass(const Run& run, bool recorded);
  void judgeBestCost(Run& run, double cost, int32_t forced, bool crossValidation);
  // One backward sweep of the exemplar just fed forward.
  void backwardSweep();

  // ---- Block firing in training (Training.cpp). ----
  // Whether train may fire blocks: the chain fires plainly, every dual serves its twin in the
  // usual geometry (one channel) and fires the next dual toward the input alone, one sample per
  // exemplar each way, and no second-order method (which observes every exemplar).
  bool trainingBlocksApply() const;
  // learnFromExemplar for the count exemplars from the clock's exemplar on: the forward block,
  // the backward block through the duals, then the update when it is due. A block never
  // straddles an update.
  void learnFromBlock(Run& run, int32_t count);
  // The forward block of count exemplars of rows (inputs) and desired (their desired values,
  // from desiredCursor), as count forward sweeps leave everything.
  void fireForwardBlock(int32_t count, const double* rows);
  // Readies the duals' block frames for count exemplars.
  void openDualBlocks(int32_t count);
  std::unique_ptr<double[]> blockDesired_;  // exemplarsPerBlock rows of outputCount values
  int32_t blockDesiredRows = 0;
  // Every rule changes its forward component's weights.
  void applyUpdates();
  // Saves the best weights with the comment of the test that accepted them; 0, or 1 when the
  // file cannot be written or its text does not fit in memory.
  int32_t saveBestWeights(bool crossValidation);

  std::array<std::unique_ptr<Soma>, roster::kForwardCount> dual_;      // in roster order
  std::array<std::unique_ptr<Momentum>, roster::kForwardCount> rule_;  // in roster order
  std::unique_ptr<L2Criterion> criterion_;
  std::unique_ptr<BackCriteriaControl> criterionBackprop_;
  std::unique_ptr<BackDynamicControl> backpropControl_;
  std::unique_ptr<FunctionIO> desiredIO;
  const double* desiredCursor = nullptr;  // non-owning: the caller's desired block

  // Settings. Flags are one byte and keep the exact byte a setter received.
  char bestWeightsPathName[VESK_MAX_PATH_LENGTH + 1] = {};
  VeskBool saveBestWeightsEnabled = 0;
  int32_t epochOfBestCost = 0;
  VeskBool saveBestWeightsForTraining = 1;
  VeskBool crossValidationEnabled = 0;
  int32_t updateMethod = 2;
  int32_t customExemplarsPerUpdate = 200;
  VeskBool autoComputeInputNormCoeff = 1;
  VeskBool autoComputeOutputNormCoeff = 1;
  double inputNormMin = -0.9;
  double inputNormMax = 0.9;
  double outputNormMin = -0.9;
  double outputNormMax = 0.9;
  VeskBool normalizeInputByChannel = 1;
  VeskBool normalizeOutputByChannel = 1;
  int32_t samplesPerExemplar = 1;
  int32_t samplesPerExemplarBackprop = 1;
  std::unique_ptr<double[]> costHistory;
  std::unique_ptr<double[]> crossValidationCostHistory;
  int32_t epochsTrained = 0;
  double currentCost = 0.0;
  double currentCrossValidationCost = 0.0;
};

}  // namespace vesk
