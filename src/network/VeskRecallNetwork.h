// The network object behind a handle. VeskRecallNetwork owns the fixed forward chain that the
// roster lists and its control, and offers one virtual operation per export; VeskLearningNetwork
// derives from it and adds training. The exported functions forward to these operations
// unchanged. The operations live by stage: Assembly.cpp (building to tearing down), Recall.cpp,
// NetworkWeightFile.cpp, Settings.cpp (a recall network's answers to the training settings) and
// ReservedOperations.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "network/Roster.h"
#include "vesk/vesk.h"

namespace vesk {

class BackStaticControl;
class DynamicControl;
class LoadRollback;
class StaticControl;

class VeskRecallNetwork {
 public:
  VeskRecallNetwork();
  virtual ~VeskRecallNetwork();
  VeskRecallNetwork(const VeskRecallNetwork&) = delete;
  VeskRecallNetwork& operator=(const VeskRecallNetwork&) = delete;

  // ---- The operation table, in its fixed order. ----
  // Group 1: life cycle and computation.
  virtual int32_t initialize();
  virtual int32_t randomizeWeights();
  virtual int32_t resetNetwork();
  virtual int32_t getResponse(int32_t n, const double* inputs, double* outputs);
  virtual int32_t getSensitivity(int32_t n, const double* inputs, double** matrix, double dither);
  virtual int32_t destroyComponents();
  virtual int32_t train(int32_t epochs, int32_t rows, const double* inputs, const double* desired,
                        int32_t crossValidationRows, const double* crossValidationInputs,
                        const double* crossValidationDesired);

  // Group 2: training settings and input search (a recall network answers 1).
  virtual int32_t setBestCost(double cost);
  virtual int32_t getBestCost(double* cost);
  virtual int32_t getEpochOfBestCost(int32_t* epoch);
  virtual int32_t setBestWeightsPathName(const char* path);
  virtual int32_t getBestWeightsPathName(char* buffer, int32_t size, int32_t* length);
  virtual int32_t setSaveBestWeightsEnabled(VeskBool enabled);
  virtual int32_t getSaveBestWeightsEnabled(VeskBool* enabled);
  virtual int32_t setSaveBestWeightsForTraining(VeskBool forTraining);
  virtual int32_t getSaveBestWeightsForTraining(VeskBool* forTraining);
  virtual int32_t setCrossValidationEnabled(VeskBool enabled);
  virtual int32_t getCrossValidationEnabled(VeskBool* enabled);
  virtual int32_t getInput(const double* start, const double* desired, double tolerance,
                           double* result);

  // Group 3: normalization settings (a recall network answers 1).
  virtual int32_t setAutoComputeInputNormCoeff(VeskBool enabled);
  virtual int32_t getAutoComputeInputNormCoeff(VeskBool* enabled);
  virtual int32_t setAutoComputeOutputNormCoeff(VeskBool enabled);
  virtual int32_t getAutoComputeOutputNormCoeff(VeskBool* enabled);
  virtual int32_t removeInputNormalization();
  virtual int32_t removeOutputNormalization();
  virtual int32_t setInputNormMin(double value);
  virtual int32_t getInputNormMin(double* value);
  virtual int32_t setInputNormMax(double value);
  virtual int32_t getInputNormMax(double* value);
  virtual int32_t setOutputNormMin(double value);
  virtual int32_t getOutputNormMin(double* value);
  virtual int32_t setOutputNormMax(double value);
  virtual int32_t getOutputNormMax(double* value);
  virtual int32_t setNormalizeInputByChannel(VeskBool byChannel);
  virtual int32_t getNormalizeInputByChannel(VeskBool* byChannel);
  virtual int32_t setNormalizeOutputByChannel(VeskBool byChannel);
  virtual int32_t getNormalizeOutputByChannel(VeskBool* byChannel);

  // Group 4: costs and the generator (a recall network answers 1).
  virtual int32_t getCostData(double* costs);
  virtual int32_t getCrossValidationCostData(double* costs);
  virtual int32_t getNumberOfEpochsTrained(int32_t* epochs);
  virtual int32_t seedRandom(uint32_t seed);

  // Group 5: the reserved operations. This design supports none of them: they change and write
  // nothing and answer reservedAnswer() (1 here, 2 on a learning network).
  virtual int32_t setUpdateMethod(int32_t method);
  virtual int32_t getUpdateMethod(int32_t* method);
  virtual int32_t setCustomExemplarsPerUpdate(int32_t exemplars);
  virtual int32_t getCustomExemplarsPerUpdate(int32_t* exemplars);
  virtual int32_t getGradient(int32_t index, double* gradient);
  virtual int32_t setNumberOfInputs(int32_t inputs);
  virtual int32_t setNumberOfOutputs(int32_t outputs);
  virtual int32_t getNumberOfHiddenLayers(int32_t* layers);
  virtual int32_t setNumberOfHiddenLayerPEs(int32_t layer, int32_t elements);
  virtual int32_t getNumberOfHiddenLayerPEs(int32_t layer, int32_t* elements);
  virtual int32_t getNumberOfStepSizes(int32_t* count);
  virtual int32_t setStepSize(int32_t index, double stepSize);
  virtual int32_t getStepSize(int32_t index, double* stepSize);
  virtual int32_t bumpStepSizes(double factor);
  virtual int32_t getNumberOfMomentums(int32_t* count);
  virtual int32_t setMomentum(int32_t index, double momentum);
  virtual int32_t getMomentum(int32_t index, double* momentum);
  virtual int32_t setSamplesPerExemplar(int32_t samples);
  virtual int32_t getSamplesPerExemplar(int32_t* samples);
  virtual int32_t setSamplesPerExemplarBackprop(int32_t samples);
  virtual int32_t getSamplesPerExemplarBackprop(int32_t* samples);
  virtual int32_t isDynamicNetwork(VeskBool* dynamic);
  virtual int32_t getNumberOfTDNNAxons(int32_t* count);
  virtual int32_t setNumberOfTDNNAxonTaps(int32_t axon, int32_t taps);
  virtual int32_t getNumberOfTDNNAxonTaps(int32_t axon, int32_t* taps);
  virtual int32_t setOnEpochEndedFunctionPointer(VeskEpochEndedFunction function);
  virtual int32_t getCurrentCost(double* cost);
  virtual int32_t getCurrentCrossValidationCost(double* cost);
  virtual int32_t setInputDataMask(const int32_t* mask);
  virtual int32_t getInputDataMask(int32_t* mask);
  virtual int32_t removeInputDataMask();
  virtual int32_t setUseRecencyOfObservationScaling(VeskBool use);
  virtual int32_t setUseDirectionOfChangeScaling(VeskBool use);
  virtual int32_t setUseMagnitudeOfChangeScaling(VeskBool use);
  virtual int32_t setSmallChangeScale(double scale);
  virtual int32_t setLargeChangeScale(double scale);
  virtual int32_t setRightDirectionScale(double scale);
  virtual int32_t setWrongDirectionScale(double scale);
  virtual int32_t setSmallChangeRightDirectionScale(double scale);
  virtual int32_t setLargeChangeRightDirectionScale(double scale);
  virtual int32_t setSmallChangeWrongDirectionScale(double scale);
  virtual int32_t setLargeChangeWrongDirectionScale(double scale);
  virtual int32_t setDiscountRate(double rate);
  virtual int32_t setDataPreDifferenced(VeskBool differenced);
  virtual int32_t setGradientDescentMethod(int32_t method);
  virtual int32_t getGradientDescentMethod(int32_t* method);
  virtual int32_t setOutputLayerTransferFunction(int32_t function);
  virtual int32_t getOutputLayerTransferFunction(int32_t* function);
  virtual int32_t setHiddenLayerTransferFunction(int32_t layer, int32_t function);
  virtual int32_t getHiddenLayerTransferFunction(int32_t layer, int32_t* function);
  virtual int32_t setHiddenLayerBeta(int32_t layer, double beta);
  virtual int32_t getHiddenLayerBeta(int32_t layer, double* beta);
  virtual int32_t setOutputLayerBeta(double beta);
  virtual int32_t getOutputLayerBeta(double* beta);
  virtual int32_t setHiddenLayerBiasVariance(int32_t layer, double variance);
  virtual int32_t getHiddenLayerBiasVariance(int32_t layer, double* variance);
  virtual int32_t setOutputLayerBiasVariance(double variance);
  virtual int32_t getOutputLayerBiasVariance(double* variance);
  virtual int32_t getMAPE(int32_t rows, const double* inputs, const double* desired, int32_t output,
                          double* mape);

  // Group 6: internal steps of initialization, set-up and the weight file.
  virtual int32_t buildComponents();
  virtual int32_t configureComponents();
  virtual int32_t connectComponents();
  // The set-up this kind runs at initialization (and training): no back control, learning off.
  virtual int32_t setUpControl();
  virtual int32_t readWeightSections(WeightReader& file);
  virtual int32_t writeWeightSections(WeightWriter& file);
  virtual int32_t writeNormalizationSections(WeightWriter& file);
  virtual int32_t registerComponents();

  // ---- Non-virtual operations. ----
  int32_t getInputOutputInfo(int32_t* inputs, int32_t* outputs) const;
  // No operation of this design sets an input mask, so every input channel is active.
  int32_t activeInputCount() const { return inputCount; }
  // One exemplar between a caller block and the end axons, through the normalization.
  int32_t loadInputExemplar(int32_t row, const double* block);
  int32_t storeOutputExemplar(int32_t row, double* block);
  // The output axon's current frame as it is, without mapping it back.
  void readRawOutputs(double* values) const;
  // The four set-up steps: back control, registration, learning preparation, sources.
  int32_t setUpControlWith(BackStaticControl* backControl, bool learning);
  void primeControl();
  // The clock of one recall pass over n exemplars: one epoch, learning off.
  StaticControl& startRecallClock(int32_t n);

  // ---- Block firing. ----
  // Recall, sensitivity and training fire blocks of up to blockExemplars exemplars through each
  // component at once (see Soma's block frames); 1 fires every exemplar on its own. Either gives
  // the same bits. From 16 to 256 the speed hardly changes; 64 keeps a block's memory frames in
  // the second-level cache at 8 taps (64 x 352 doubles, 180 KB) and its layers' in the first.
  static constexpr int32_t kDefaultBlockExemplars = 64;
  int32_t blockExemplars = kDefaultBlockExemplars;
  // The values a component's block frames may take, so that a memory of very many taps fires
  // fewer exemplars to a block (or one at a time) instead of asking for gigabytes.
  static constexpr int64_t kBlockValueBudget = int64_t{1} << 19;
  // A learning network holds the memory's block frames twice (the memory and its dual), and those
  // are nearly all it holds: 2^15 values (256 KB) each keeps both in a core's second-level cache.
  // From 16 taps on that shortens the blocks, to 16 exemplars at 64 taps and past; fewer would
  // cost more in per-block work than the cache saves.
  static constexpr int64_t kCachedBlockValues = int64_t{1} << 15;
  static constexpr int64_t kFewestCachedExemplars = 16;
  // Exemplars to a block: blockExemplars, or fewer as the memory's frames grow (the memory's
  // frames are the network's longest): within kCachedBlockValues, and within kBlockValueBudget
  // whatever the taps.
  int32_t exemplarsPerBlock() const;
  // How the calls fire their sweeps, made when the control is set up (the start of every call
  // that fires, after a load or a change of taps has settled the geometry): whether forward
  // sweeps and training's sweeps fire blocks, and how many exemplars to a block. Every block frame
  // and lane buffer the plan needs is sized when it is made, so a sweep never finds one short.
  struct FiringPlan {
    bool forwardBlocks = false;   // recall, sensitivity and cross-validation
    bool trainingBlocks = false;  // training, forward and back
    int32_t exemplars = 1;
  };
  virtual void planFiring();
  FiringPlan plan;
  // Whether blocks may be fired: more than one exemplar to a block, and the plain chain the block
  // firing follows (every layer active with one input, every fire list the next component, no
  // delayed synapse, the input memory the only source).
  virtual bool blockFiringApplies() const;
  // Block frames for blockExemplars exemplars in every component that holds them (the chain's
  // layers here).
  virtual void reserveBlocks();
  // Readies those block frames for count exemplars.
  virtual void openBlocks(int32_t count);
  // Exemplar e of the open block from a row of inputCount values, through the normalization,
  // with dither added to input probe when probe is not negative (as loadInputExemplar leaves
  // the input frame).
  void loadBlockExemplar(int32_t e, const double* values, int32_t probe, double dither);
  // Writes one row of inputs into an input frame's tap 0, normalized when coefficients apply.
  void normalizeInputRow(const double* values, double* frame) const;
  // Maps one output frame's values back to the caller's units, when coefficients apply.
  void denormalizeOutputRow(const double* frame, double* values) const;
  // The output layer's values of the block's exemplar e, mapped back (or raw).
  void storeBlockOutput(int32_t e, double* values);
  void readRawBlockOutput(int32_t e, double* values);
  // getSensitivity's sweeps fired in blocks; base and probe hold outputCount values each.
  void sensitivityByBlocks(int32_t n, const double* inputs, double* sensitivity, double dither,
                           double* base, double* probe);

  // The two normalization sections as a file holds them, read before they replace anything.
  struct NormalizationSections;
  // Reads both sections into sections: VESK_OK, or 1 when either is inconsistent.
  int32_t readNormalizationSections(WeightReader& file, NormalizationSections& sections) const;
  // Puts sections read whole in force; moves arrays only, so it cannot fail.
  void applyNormalizationSections(NormalizationSections& sections);
  // The weight-file routines behind loadWeights and saveWeights (and training's saves).
  int32_t loadWeightFile(const char* path);
  int32_t saveWeightFile(const char* path, const char* comment);
  // The same between the network and a weight file's text in memory (the run library keeps its
  // starts and best weights so); comment as for saveWeightFile, or nullptr.
  int32_t loadWeightText(std::string_view text);
  std::string weightFileText(const char* comment);

  // The components by their instance names, and the forward chain by roster position.
  Soma& forward(int position) const { return *forward_[position]; }
  LaguarreAxon& inputAxon() const { return component<LaguarreAxon, roster::kInputAxon>(); }
  FullSynapse& hidden1Synapse() const { return component<FullSynapse, roster::kHidden1Synapse>(); }
  TanhAxon& hidden1Axon() const { return component<TanhAxon, roster::kHidden1Axon>(); }
  FullSynapse& outputSynapse() const { return component<FullSynapse, roster::kOutputSynapse>(); }
  BiasAxon& outputAxon() const { return component<BiasAxon, roster::kOutputAxon>(); }
  DynamicControl& control() const { return *control_; }
  // The normalization: whether each mapping is applied, and its coefficients (null without).
  bool hasInputNormalization() const { return hasInputNormalization_; }
  bool hasOutputNormalization() const { return hasOutputNormalization_; }
  const double* inputScale() const { return inputScale_.get(); }
  const double* inputOffset() const { return inputOffset_.get(); }
  const double* outputScale() const { return outputScale_.get(); }
  const double* outputOffset() const { return outputOffset_.get(); }
  // The version of the last weight file read.
  uint16_t weightFileVersion() const { return weightFileVersion_; }

 protected:
  // The chain's part of blockFiringApplies, all but the output layer's fire list.
  bool chainFiresPlainly() const;
  // Whether a layer's section keeps the layer's size: the same element count when anyShape is
  // set, else the same rows and columns. Reads a copy of the reader.
  bool sectionKeepsLayerSize(const Axon& layer, const WeightReader& file, bool anyShape) const;
  // What a reserved operation answers on this kind.
  virtual int32_t reservedAnswer() const { return VESK_NOT_AVAILABLE; }
  // Hands a load's rollback every component (and rule) whose arrays a load may replace.
  virtual void keepForLoad(LoadRollback& rollback);
  // The six sections both kinds read (readWeightSections of the recall network, less the check
  // of the sections it does not read).
  int32_t readRecallSections(WeightReader& file);
  // The chain's component at a position, as the class the roster makes it.
  template <typename Component, int position>
  Component& component() const {
    static_assert(roster::kForwardChain[position].make == &roster::make<Component>);
    return static_cast<Component&>(*forward_[position]);
  }

  std::array<std::unique_ptr<Soma>, roster::kForwardCount> forward_;  // in roster order
  std::unique_ptr<DynamicControl> control_;
  std::unique_ptr<double[]> inputScale_;
  std::unique_ptr<double[]> inputOffset_;
  std::unique_ptr<double[]> outputScale_;
  std::unique_ptr<double[]> outputOffset_;
  bool hasInputNormalization_ = false;
  bool hasOutputNormalization_ = false;
  int32_t inputCount = 0;
  int32_t outputCount = 0;
  uint16_t weightFileVersion_ = 100;
};

}  // namespace vesk
