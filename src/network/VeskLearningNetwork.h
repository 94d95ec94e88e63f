// The learning network: the recall network's forward chain plus its backpropagation dual, the
// learning rules, the criterion and the training settings. It answers 2 to the reserved
// operations.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "network/VeskRecallNetwork.h"

namespace vesk {

class BackBiasAxon;
class BackCriteriaControl;
class BackDynamicControl;
class BackFullSynapse;
class BackLaguarreAxon;
class BackTanhAxon;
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
  int32_t readWeightSections(WeightReader& file) override;
  int32_t writeWeightSections(WeightWriter& file) override;
  int32_t registerComponents() override;

  // The criterion's data function: the desired row at the cursor, normalized, into window.
  static void supplyDesired(double* window, int32_t rows, int32_t columns, void* context);
  // New coefficients from a training block (rows x width); no rows leave the old ones in force.
  void computeInputNormalization(const double* inputs, int32_t rows);
  void computeOutputNormalization(const double* desired, int32_t rows);

  // The learning additions, for tests that inspect them.
  L2Criterion& costCriterion() { return *criterion; }
  BackLaguarreAxon& inputLayerDual() { return *inputAxonBackprop; }
  BackFullSynapse& firstSynapseDual() { return *hidden1SynapseBackprop; }
  BackTanhAxon& hiddenLayerDual() { return *hidden1AxonBackprop; }
  BackFullSynapse& secondSynapseDual() { return *outputSynapseBackprop; }
  BackBiasAxon& outputLayerDual() { return *outputAxonBackprop; }
  // The five learning rules and their duals, in field order (input axon first).
  static constexpr int kRuleCount = 5;
  Momentum& rule(int index);
  Soma& dualOf(int index);
  BackDynamicControl& backControl() { return *backpropControl; }

 protected:
  int32_t reservedAnswer() const override { return VESK_NOT_SUPPORTED; }
  // The recall network's components, then the duals, the criterion and the rules.
  void keepForLoad(LoadRollback& rollback) override;

  // The thirteen components registered after the forward chain, in field order.
  std::array<Engine*, 13> registeredAdditions() const;
  // Redraws the duals and the criterion and restarts the rules.
  void randomizeAdditions();
  // Brings in line only the synapses and back axons that no longer fit the geometry a load left
  // (a changed tap count, say), and the rules to their duals; the rest are left as they are.
  void alignDualChain();
  // One backward sweep of the exemplar just fed forward.
  void backwardSweep();
  // Saves the best weights with the comment of the test that accepted them; 0, or 1 when the
  // file cannot be written or its text does not fit in memory.
  int32_t saveBestWeights(bool crossValidation);

  std::unique_ptr<BackLaguarreAxon> inputAxonBackprop;
  std::unique_ptr<Momentum> inputAxonBackpropGradient;
  std::unique_ptr<BackFullSynapse> hidden1SynapseBackprop;
  std::unique_ptr<Momentum> hidden1SynapseBackpropGradient;
  std::unique_ptr<BackTanhAxon> hidden1AxonBackprop;
  std::unique_ptr<Momentum> hidden1AxonBackpropGradient;
  std::unique_ptr<BackFullSynapse> outputSynapseBackprop;
  std::unique_ptr<Momentum> outputSynapseBackpropGradient;
  std::unique_ptr<BackBiasAxon> outputAxonBackprop;
  std::unique_ptr<Momentum> outputAxonBackpropGradient;
  std::unique_ptr<L2Criterion> criterion;
  std::unique_ptr<BackCriteriaControl> criterionBackprop;
  std::unique_ptr<BackDynamicControl> backpropControl;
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
